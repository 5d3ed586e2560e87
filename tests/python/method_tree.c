/* The tree record examples/multilevel_method.c builds from points, printed
 * for the Python package's test of Tree.from_points. Reads from standard input
 *   box_edge finest_level deepest_level leaf_capacity first_level near_width root_level
 *   S, then S lines "x y z q" (sources)
 *   O, then O lines "x y z" (observers)
 * and prints one line per array, "name count v1 v2 ...", with the record's
 * own numbers: by level from 0, by box from 1, children of box b at its
 * level + 1, the grid positions box by box, the pairs' receiving boxes then
 * their partners. multilevel_method.c is compiled into this file to reach
 * the grid. */
#include "multilevel_method.c"

static void print_ints(const char *name, const int32_t *v, int count) {
    printf("%s %d", name, count);
    for (int i = 0; i < count; ++i) printf(" %d", (int)v[i]);
    printf("\n");
}

int main(void) {
    MethodOptions o = {0};
    int sources = 0, observers = 0;
    if (scanf("%lf %d %d %d %d %d %d", &o.box_edge, &o.finest_level, &o.deepest_level,
              &o.leaf_capacity, &o.first_level, &o.near_width, &o.root_level) != 7)
        return 2;
    o.last_level = o.deepest_level;
    o.order = 1;
    o.k = 1;
    o.fmm_level = -1;
    if (scanf("%d", &sources) != 1) return 2;
    double *sx = zeroed((size_t)sources * 3, sizeof(double)), *q = zeroed((size_t)sources, 8);
    for (int i = 0; i < sources; ++i)
        if (scanf("%lf %lf %lf %lf", sx + 3 * i, sx + 3 * i + 1, sx + 3 * i + 2, q + i) != 4)
            return 2;
    if (scanf("%d", &observers) != 1) return 2;
    double *ox = zeroed((size_t)observers * 3, sizeof(double));
    for (int i = 0; i < observers; ++i)
        if (scanf("%lf %lf %lf", ox + 3 * i, ox + 3 * i + 1, ox + 3 * i + 2) != 3) return 2;
    const MethodPoints s = {sources, sx, q, NULL}, x = {observers, ox, NULL, NULL};
    char problem[200];
    MethodRun *run = method_create(&o, &s, &x, problem, sizeof problem);
    if (!run) {
        fprintf(stderr, "method_tree: %s\n", problem);
        return 1;
    }
    const int n = run->box_count, levels = run->levels;
    print_ints("first_box", run->r_first_box, levels);
    print_ints("last_box", run->r_last_box, levels);
    print_ints("first_pair", run->r_first_pair, levels);
    print_ints("last_pair", run->r_last_pair, levels);
    int32_t *first = zeroed((size_t)n, 4), *last = zeroed((size_t)n, 4),
            *grid = zeroed((size_t)n * 3, 4);
    for (int b = 0; b < n; ++b) {
        const int below = run->level[b] + 1;
        first[b] = below < levels ? run->r_first_child[b + n * below] : 1;
        last[b] = below < levels ? run->r_last_child[b + n * below] : 0;
        for (int a = 0; a < 3; ++a) grid[3 * b + a] = run->r_grid[b + n * a];
    }
    print_ints("first_child", first, n);
    print_ints("last_child", last, n);
    print_ints("grid", grid, 3 * n);
    print_ints("first_item_a", run->r_first_a, n);
    print_ints("last_item_a", run->r_last_a, n);
    print_ints("pairs", run->r_pairs, 2 * run->pair_count);
    free(first);
    free(last);
    free(grid);
    free(sx);
    free(q);
    free(ox);
    method_destroy(run);
    return 0;
}
