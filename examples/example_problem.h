/* The problem the example hosts of the method solve, and how they judge the
 * result: method_host.c on one process, distributed_host.c on several.
 *
 * The points: sources with charges on a sphere, observers on a larger and a
 * nearly touching sphere, in an octree to level 4 of finest edge 1 at
 * k = 0.63; two configurations, ACE on levels 2..4 and the FMM-ACE hybrid on
 * level 2 with ACE on 3..4. The limits come from the error terms of the
 * expansions (docs/method.md, "where the accuracy comes from"). */
#ifndef ACEOPS_EXAMPLES_EXAMPLE_PROBLEM_H
#define ACEOPS_EXAMPLES_EXAMPLE_PROBLEM_H

#include "multilevel_method.h"

enum { EXAMPLE_SOURCES = 1200, EXAMPLE_OBSERVERS = 240 };

typedef struct ExamplePoints {
    double source_x[3 * EXAMPLE_SOURCES], source_q[EXAMPLE_SOURCES];
    double observer_x[3 * EXAMPLE_OBSERVERS];
    MethodPoints sources, observers;
} ExamplePoints;

/* The points, the same on every machine. */
void example_points(ExamplePoints *points);

/* The two configurations, with the breakages (METHOD_BREAK_*) asked for. */
void example_configurations(int breakage, MethodOptions *ace, MethodOptions *hybrid);

/* The limit of a level's error at order P and the level's edge (near width
 * 1): ACE (offsets or pairs) or the hybrid's plane waves. */
double example_limit(const MethodOptions *options, int kind, int level);

/* The report as a table of levels with their errors and limits, the total,
 * and the blocks left in the run time; 1 when a limit is broken, a store
 * was missing or a block is left. */
int example_print_report(const char *title, const MethodOptions *options,
                         const MethodReport *report, long long live_blocks);

#endif
