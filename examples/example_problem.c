/* The example hosts' problem and their check: see example_problem.h. */
#include "example_problem.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

static const double pi = 3.14159265358979323846;

/* Levels 0..4, finest edge 1, k = 0.63: a finest box is a tenth of a
 * wavelength, a box of level 2 (edge 4) is 0.4 of one. */
enum { FINEST = 4, ORDER = 6, CAPACITY = 12 };
static const double k = 0.63;

static void sphere(uint64_t *state, double radius, const double *c, int count, double *x) {
    for (int i = 0; i < count; ++i) {
        const double z = 2 * method_uniform(state) - 1, a = 2 * pi * method_uniform(state);
        const double s = sqrt(1 - z * z);
        x[3 * i] = c[0] + radius * s * cos(a);
        x[3 * i + 1] = c[1] + radius * s * sin(a);
        x[3 * i + 2] = c[2] + radius * z;
    }
}

/* Sources on a sphere of radius 3 about (6, 6, 6), charges in 0.5..1.5;
 * observers on a sphere of radius 4.5 and, nearly touching the sources, one
 * of radius 3.2. */
void example_points(ExamplePoints *p) {
    const double c[3] = {6, 6, 6};
    uint64_t state = 20240611;
    sphere(&state, 3.0, c, EXAMPLE_SOURCES, p->source_x);
    for (int i = 0; i < EXAMPLE_SOURCES; ++i) p->source_q[i] = 0.5 + method_uniform(&state);
    sphere(&state, 4.5, c, EXAMPLE_OBSERVERS / 2, p->observer_x);
    sphere(&state, 3.2, c, EXAMPLE_OBSERVERS - EXAMPLE_OBSERVERS / 2,
           p->observer_x + 3 * (EXAMPLE_OBSERVERS / 2));
    p->sources = (MethodPoints){EXAMPLE_SOURCES, p->source_x, p->source_q, NULL};
    p->observers = (MethodPoints){EXAMPLE_OBSERVERS, p->observer_x, NULL, NULL};
}

void example_configurations(int breakage, MethodOptions *ace, MethodOptions *hybrid) {
    /* Pure ACE on levels 2..4. The root is level 0, so level 2 (root_level
     * + 2) lists its pairs and levels 3 and 4 translate by offset number. */
    memset(ace, 0, sizeof *ace);
    ace->k = k;
    ace->box_edge = 1;
    ace->finest_level = ace->deepest_level = FINEST;
    ace->leaf_capacity = CAPACITY;
    ace->first_level = 2;
    ace->last_level = FINEST;
    ace->near_width = 1;
    ace->order = ORDER;
    ace->root_level = 0;
    ace->fmm_level = -1;
    ace->breakage = breakage;

    /* Level 2 through plane waves instead, ACE on levels 3..4. */
    *hybrid = *ace;
    hybrid->first_level = 3;
    hybrid->fmm_level = 2;
    hybrid->wave_degree = method_default_wave_degree(k, 4.0);
    hybrid->theta_count = hybrid->wave_degree + 1;
    hybrid->phi_count = 2 * hybrid->wave_degree + 2;
}

/* The limits, for order P and a level of edge e:
 * - ACE: the Taylor series of G about two box centres at least 2e apart,
 *   with points up to a = sqrt(3)/2 e from them, drops its terms of order
 *   P + 1 and up, which are about q^(P+1) of G with q = a/(2e) = sqrt(3)/4,
 *   times the growth exp(ka) that exp(-jkr) allows over a distance a:
 *   q^(P+1) exp(ka), 4.9e-3, 8.5e-3 and 2.5e-2 for levels 4, 3 and 2 of the
 *   example at P = 6;
 * - the hybrid level: the Cartesian series of exp(+-jk u.rho) about a child
 *   centre, |rho| <= a of the child, loses at most (ka)^(P+1)/(P+1)! at
 *   each end: 7.3e-4 for both with the child edge 2; the plane-wave series to
 *   L and its quadrature (exact to degree 2L + 1) add less at L = 12;
 * - the total: the largest of its parts (the stores' single precision,
 *   1e-7, is far below);
 * - the stand-in run time holds no block after both releases. */
double example_limit(const MethodOptions *o, int kind, int level) {
    const double e = ldexp(o->box_edge, o->finest_level - level), q = sqrt(3.0) / 4;
    if (kind == METHOD_LEVEL_HYBRID) {
        const double ka = o->k * sqrt(3.0) / 2 * e / 2;
        return 2 * pow(ka, o->order + 1) / tgamma(o->order + 2);
    }
    return pow(q, o->order + 1) * exp(o->k * sqrt(3.0) / 2 * e);
}

static const char *kind_name(int kind) {
    switch (kind) {
        case METHOD_LEVEL_DIRECT:
            return "summed directly";
        case METHOD_LEVEL_OFFSET:
            return "ACE, offset translations";
        case METHOD_LEVEL_PAIR_LIST:
            return "ACE, pair translations";
        case METHOD_LEVEL_HYBRID:
            return "FMM-ACE plane waves";
        default:
            return "no pairs";
    }
}

int example_print_report(const char *title, const MethodOptions *options,
                         const MethodReport *report, long long live) {
    double total_limit = 0;
    int failed = 0;
    printf("%s (P = %d", title, options->order);
    if (options->fmm_level >= 0)
        printf(", hybrid level %d with L = %d, %d x %d directions", options->fmm_level,
               options->wave_degree, options->theta_count, options->phi_count);
    printf("): %d observers in %d boxes\n", report->observers_evaluated, report->boxes_evaluated);
    printf("  %-5s %6s %8s  %-26s %10s %10s\n", "level", "boxes", "pairs", "carried by", "error",
           "limit");
    for (int l = 0; l < report->levels; ++l) {
        const int carried = report->kind[l] >= METHOD_LEVEL_OFFSET;
        const double limit = example_limit(options, report->kind[l], l);
        if (carried && limit > total_limit) total_limit = limit;
        printf("  %-5d %6lld %8lld  %-26s", l, (long long)report->boxes[l],
               (long long)report->pairs[l], kind_name(report->kind[l]));
        if (carried) {
            printf(" %10.2e %10.1e %s\n", report->error[l], limit,
                   report->error[l] <= limit ? "ok" : "FAILED");
            failed |= !(report->error[l] <= limit);
        } else {
            printf("\n");
        }
    }
    printf("  near field, summed directly: largest |field| %.3e\n", report->near_scale);
    printf("  total from the incoming stores %20s %10.2e %10.1e %s\n", "", report->total_error,
           total_limit, report->total_error <= total_limit ? "ok" : "FAILED");
    failed |= !(report->total_error <= total_limit);
    if (report->missing_stores) printf("  FAILED: %s\n", report->missing);
    if (report->hybrid_only_boxes)
        printf("  %d boxes of level %d hold locals only from the hybrid level (kept by the host)\n",
               report->hybrid_only_boxes, options->first_level);
    printf("  blocks left in the run time after release: %lld\n", live);
    return failed || report->missing_stores != 0 || live != 0;
}
