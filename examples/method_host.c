/* A complete host of the method in C: an adaptive octree built from two
 * point sets (sources with charges on a sphere, observers on a larger and a
 * nearly touching sphere), its interaction pairs, the ACE operators and one
 * FMM-ACE hybrid level, the field of the sources at the observers through
 * every stored operator against the direct sum of G(R) = exp(-jkr)/(4 pi r),
 * both releases, and no block left in the run time. The conventions it
 * follows: docs/method.md; the evaluation itself: multilevel_method.c; the
 * points and the limits: example_problem.c.
 *
 *   method_host                  run both configurations, check every limit
 *   method_host --break NAME     the same with one convention broken (it must
 *                                fail): normalisation, poles or sign */
#include <aceops/aceops.h>
#include <aceops/aceops_hostrt.h>
#include <stdio.h>
#include <string.h>

#include "example_problem.h"
#include "multilevel_method.h"

static double clock_seconds(void) { return 0; }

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
    int failed = method_set_up(method, &library);
    failed |= method_evaluate(method, &report);
    method_release(method);
    method_destroy(method);
    const long long live = (long long)aceops_hostrt_live_blocks();
    failed |= example_print_report(title, &options, &report, live);
    printf("\n");
    return failed;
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
    static ExamplePoints points;
    example_points(&points);
    MethodOptions ace, hybrid;
    example_configurations(breakage, &ace, &hybrid);

    printf(
        "aceops method host: %d sources, %d observers, k = %.2f, finest edge 1, near width 1\n\n",
        EXAMPLE_SOURCES, EXAMPLE_OBSERVERS, ace.k);
    int failed = run("ACE on levels 2..4", ace, &points.sources, &points.observers);
    failed |=
        run("FMM-ACE level 2, ACE on levels 3..4", hybrid, &points.sources, &points.observers);
    printf("%s\n", failed ? "check FAILED" : "check passed");
    return failed;
}
