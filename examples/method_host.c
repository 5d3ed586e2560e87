/* A complete host of the method in C: an adaptive octree built from two
 * point sets (sources with charges on a sphere, observers on a larger and a
 * nearly touching sphere), its interaction pairs, the ACE operators and one
 * FMM-ACE hybrid level, the field of the sources at the observers through
 * every stored operator against the direct sum of G(R) = exp(-jkr)/(4 pi r),
 * both releases, and no block left in the run time. The conventions it
 * follows: docs/method.md; the evaluation itself: method.c.
 *
 *   method_host                  run both configurations, check every limit
 *   method_host --break NAME     the same with one convention broken (it must
 *                                fail): normalisation, poles or sign */
#include <aceops/aceops.h>
#include <aceops/aceops_hostrt.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "method.h"

static const double pi = 3.14159265358979323846;

/* Levels 0..4, finest edge 1, k = 0.63: a finest box is a tenth of a
 * wavelength, a box of level 2 (edge 4) is 0.4 of one. */
enum { FINEST = 4, ORDER = 6, SOURCES = 1200, OBSERVERS = 240, CAPACITY = 12 };
static const double k = 0.63;

/* The limits, from the error terms of the expansions (docs/method.md, "where
 * the accuracy comes from"), for order P and a level of edge e:
 * - ACE: the Taylor series of G about two box centres at least 2e apart,
 *   with points up to a = sqrt(3)/2 e from them, drops its terms of order
 *   P + 1 and up, which are about q^(P+1) of G with q = a/(2e) = sqrt(3)/4,
 *   times the growth exp(ka) that exp(-jkr) allows over a distance a:
 *   q^(P+1) exp(ka), 4.9e-3, 8.5e-3 and 2.5e-2 for levels 4, 3 and 2;
 * - the hybrid level: the Cartesian series of exp(+-jk u.rho) about a child
 *   centre, |rho| <= a of the child, loses at most (ka)^(P+1)/(P+1)! at
 *   each end: 7.3e-4 for both with the child edge 2; the plane-wave series to
 *   L and its quadrature (exact to degree 2L + 1) add less at L = 12;
 * - the total: the largest of its parts (the stores' single precision,
 *   1e-7, is far below);
 * - the stand-in run time holds no block after both releases. */
static double limit_of(int kind, int level) {
    const double e = ldexp(1.0, FINEST - level), q = sqrt(3.0) / 4;
    if (kind == METHOD_LEVEL_HYBRID) {
        const double ka = k * sqrt(3.0) / 2 * e / 2;
        return 2 * pow(ka, ORDER + 1) / tgamma(ORDER + 2);
    }
    return pow(q, ORDER + 1) * exp(k * sqrt(3.0) / 2 * e);
}

static double clock_seconds(void) { return 0; }

static void sphere(uint64_t *state, double radius, const double *c, int count, double *x) {
    for (int i = 0; i < count; ++i) {
        const double z = 2 * method_uniform(state) - 1, a = 2 * pi * method_uniform(state);
        const double s = sqrt(1 - z * z);
        x[3 * i] = c[0] + radius * s * cos(a);
        x[3 * i + 1] = c[1] + radius * s * sin(a);
        x[3 * i + 2] = c[2] + radius * z;
    }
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

/* One configuration: set up, evaluate, release; 1 when a limit is broken. */
static int run(const char *title, MethodOptions options, const MethodPoints *sources,
               const MethodPoints *observers) {
    static const MethodEntryPoints library = {ACE_ALGORITHM_1, ACE_ALGORITHM_3_1,
                                              FMM_ACE_ALGORITHM_1, FMM_ACE_ALGORITHM_3,
                                              clock_seconds};
    char problem[200];
    MethodRun *method = method_create(&options, sources, observers, problem, sizeof problem);
    if (!method) {
        printf("%s: %s\n", title, problem);
        return 1;
    }
    MethodReport report;
    double total_limit = 0;
    int failed = method_set_up(method, &library);
    failed |= method_evaluate(method, &report);
    method_release(method);
    method_destroy(method);
    const long long live = (long long)aceops_hostrt_live_blocks();

    printf("%s (P = %d", title, options.order);
    if (options.fmm_level >= 0)
        printf(", hybrid level %d with L = %d, %d x %d directions", options.fmm_level,
               options.wave_degree, options.theta_count, options.phi_count);
    printf("): %d observers in %d boxes\n", report.observers_evaluated, report.boxes_evaluated);
    printf("  %-5s %6s %8s  %-26s %10s %10s\n", "level", "boxes", "pairs", "carried by", "error",
           "limit");
    for (int l = 0; l < report.levels; ++l) {
        const int carried = report.kind[l] >= METHOD_LEVEL_OFFSET;
        const double limit = limit_of(report.kind[l], l);
        if (carried && limit > total_limit) total_limit = limit;
        printf("  %-5d %6lld %8lld  %-26s", l, (long long)report.boxes[l],
               (long long)report.pairs[l], kind_name(report.kind[l]));
        if (carried) {
            printf(" %10.2e %10.1e %s\n", report.error[l], limit,
                   report.error[l] <= limit ? "ok" : "FAILED");
            failed |= !(report.error[l] <= limit);
        } else {
            printf("\n");
        }
    }
    printf("  near field, summed directly: largest |field| %.3e\n", report.near_scale);
    printf("  total from the incoming stores %20s %10.2e %10.1e %s\n", "", report.total_error,
           total_limit, report.total_error <= total_limit ? "ok" : "FAILED");
    failed |= !(report.total_error <= total_limit);
    if (report.missing_stores) printf("  FAILED: %s\n", report.missing);
    if (report.hybrid_only_boxes)
        printf("  %d boxes of level %d hold locals only from the hybrid level (kept by the host)\n",
               report.hybrid_only_boxes, options.first_level);
    printf("  blocks left in the run time after release: %lld\n\n", live);
    return failed || live != 0;
}

int main(int argc, char **argv) {
    int breakage = METHOD_BREAK_NONE;
    for (int i = 1; i < argc; ++i) {
        const char *name = i + 1 < argc && strcmp(argv[i], "--break") == 0 ? argv[++i] : "";
        if (strcmp(name, "normalisation") == 0)
            breakage |= METHOD_BREAK_NORMALISATION;
        else if (strcmp(name, "poles") == 0)
            breakage |= METHOD_BREAK_POLES;
        else if (strcmp(name, "sign") == 0)
            breakage |= METHOD_BREAK_SIGN;
        else {
            fprintf(stderr,
                    "method_host: unknown argument; use --break normalisation|poles|sign\n");
            return 2;
        }
    }

    /* Sources on a sphere of radius 3 about (6, 6, 6), charges in 0.5..1.5;
     * observers on a sphere of radius 4.5 and, nearly touching the sources,
     * one of radius 3.2. */
    static double source_x[3 * SOURCES], source_q[SOURCES], observer_x[3 * OBSERVERS];
    const double c[3] = {6, 6, 6};
    uint64_t state = 20240611;
    sphere(&state, 3.0, c, SOURCES, source_x);
    for (int i = 0; i < SOURCES; ++i) source_q[i] = 0.5 + method_uniform(&state);
    sphere(&state, 4.5, c, OBSERVERS / 2, observer_x);
    sphere(&state, 3.2, c, OBSERVERS - OBSERVERS / 2, observer_x + 3 * (OBSERVERS / 2));
    const MethodPoints sources = {SOURCES, source_x, source_q, NULL};
    const MethodPoints observers = {OBSERVERS, observer_x, NULL, NULL};

    /* Pure ACE on levels 2..4. The root is level 0, so level 2 (root_level
     * + 2) lists its pairs and levels 3 and 4 translate by offset number. */
    MethodOptions ace = {0};
    ace.k = k;
    ace.box_edge = 1;
    ace.finest_level = ace.deepest_level = FINEST;
    ace.leaf_capacity = CAPACITY;
    ace.first_level = 2;
    ace.last_level = FINEST;
    ace.near_width = 1;
    ace.order = ORDER;
    ace.root_level = 0;
    ace.fmm_level = -1;
    ace.breakage = breakage;

    /* Level 2 through plane waves instead, ACE on levels 3..4. */
    MethodOptions hybrid = ace;
    hybrid.first_level = 3;
    hybrid.fmm_level = 2;
    hybrid.wave_degree = method_default_wave_degree(k, 4.0);
    hybrid.theta_count = hybrid.wave_degree + 1;
    hybrid.phi_count = 2 * hybrid.wave_degree + 2;

    printf(
        "aceops method host: %d sources, %d observers, k = %.2f, finest edge 1, near width 1\n\n",
        SOURCES, OBSERVERS, k);
    int failed = run("ACE on levels 2..4", ace, &sources, &observers);
    failed |= run("FMM-ACE level 2, ACE on levels 3..4", hybrid, &sources, &observers);
    printf("%s\n", failed ? "check FAILED" : "check passed");
    return failed;
}
