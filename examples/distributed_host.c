/* The method on MPI processes. Every process builds the same octree and
 * holds one part of it (docs/method.md, "Distributing the tree"): it sets up
 * the library on a tree record of its part, forms the outgoing expansions of
 * its own boxes, sends each process only the expansions that process's pairs
 * read (MPI_Alltoallv, with nothing for the others), translates into its own
 * boxes, shifts down and evaluates its own observers. Rank 0 gathers the
 * field and compares it with the same tree on one process (to float
 * rounding) and with the direct sum (method_host.c's limits); every process
 * says what it holds and whether its run time got every block back.
 *
 *   mpirun -n R distributed_host            method_host's problem, ACE and hybrid
 *   mpirun -n R distributed_host --cube F [--order P] [--no-reference]
 *       ACE on levels 3..F of an octree with a source in every finest box and
 *       1,024 observers (the memory table of docs/method.md); --no-reference
 *       leaves out the run on one process
 *
 * The example keeps every point on every process, for the tree and the near
 * field; a host whose points are divided sends its neighbours the sources of
 * the leaves next to theirs, as it sends them expansions. */
#include <aceops/aceops.h>
#include <aceops/aceops_hostrt.h>
#include <math.h>
#include <mpi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "example_problem.h"
#include "multilevel_method.h"

/* At most this far, relative to the largest value, from the field of the same
 * tree on one process: the float stores hold the same values, save where the
 * parts of a hybrid box's samples, added up in another order, round to the
 * next float; the plane-wave translation amplifies that (docs/method.md,
 * "the hybrid's cap"). */
static const double one_process_tolerance = 1e-6;

/* One process's figures, gathered on rank 0. */
typedef struct ProcessFigures {
    int first_box, boxes;    /* the boxes of level F it owns (box numbers - 1) */
    int neighbours;          /* the processes it sends expansions to */
    long long floats_sent;   /* its expansions, as floats */
    long long parts_sent;    /* parts of hybrid boxes' samples, as doubles */
    MethodMemory memory;     /* what the set-ups keep, predicted from its records */
    unsigned long long held; /* what its run time held after both set-ups, in bytes */
    double setup_seconds;    /* both set-ups */
    long long live_blocks;   /* after both releases */
    int missing_stores, hybrid_only_boxes;
    char missing[200];
} ProcessFigures;

static void *allocated(size_t count, size_t size) {
    void *p = calloc(count ? count : 1, size);
    if (!p) {
        fprintf(stderr, "aceops: distributed_host: out of memory (%zu x %zu bytes)\n", count, size);
        MPI_Abort(MPI_COMM_WORLD, 71);
    }
    return p;
}

static double mib(uint64_t bytes) { return (double)bytes / (1 << 20); }

/* One exchange between the steps: the counts from the tree, then the values
 * (doubles for the parts of samples, floats as stored for the expansions);
 * the values this process sent, and to how many processes. */
static long long exchange(MethodRun *run, int stage, int ranks, int *neighbours) {
    const MPI_Datatype type = stage == METHOD_SAMPLE_PARTS ? MPI_DOUBLE : MPI_FLOAT;
    const size_t size = stage == METHOD_SAMPLE_PARTS ? sizeof(double) : sizeof(float);
    int *send_counts = allocated((size_t)ranks, sizeof(int));
    int *receive_counts = allocated((size_t)ranks, sizeof(int));
    int *send_at = allocated((size_t)ranks, sizeof(int));
    int *receive_at = allocated((size_t)ranks, sizeof(int));
    method_transfer_counts(run, stage, send_counts, receive_counts);
    int sent = 0, received = 0;
    for (int r = 0; r < ranks; ++r) {
        send_at[r] = sent;
        receive_at[r] = received;
        sent += send_counts[r];
        received += receive_counts[r];
        if (neighbours && send_counts[r] > 0) ++*neighbours;
    }
    void *send = allocated((size_t)sent, size), *receive = allocated((size_t)received, size);
    method_pack(run, stage, send);
    MPI_Alltoallv(send, send_counts, send_at, type, receive, receive_counts, receive_at, type,
                  MPI_COMM_WORLD);
    method_unpack(run, stage, receive);
    free(send);
    free(receive);
    free(send_counts);
    free(receive_counts);
    free(send_at);
    free(receive_at);
    return sent;
}

static double complex_difference(const double *a, const double *b) {
    return hypot(a[0] - b[0], a[1] - b[1]);
}

/* The gathered fields against the same tree's on one process: the largest
 * difference relative to the largest value, of the incoming stores' field
 * and of every level's part; -1 when an observer is missing. */
static double against_one_process(MethodRun *run, const MethodField *gathered, int gathered_count,
                                  const MethodEntryPoints *library) {
    method_set_up(run, library);
    method_upward(run);
    const int count = method_field_count(run);
    MethodField *single = allocated((size_t)count, sizeof *single);
    MethodReport report;
    method_fields(run, single, &report);
    method_release(run);
    const MethodField **by_observer = allocated((size_t)count, sizeof *by_observer);
    int matched = 0;
    for (int i = 0; i < gathered_count; ++i)
        for (int j = 0; j < count; ++j)
            if (single[j].observer == gathered[i].observer)
                by_observer[j] = gathered + i, ++matched;
    double worst = matched == count && gathered_count == count ? 0 : -1;
    for (int part = -1; part < METHOD_MAX_LEVELS && worst >= 0; ++part) {
        double largest = 0, difference = 0;
        for (int j = 0; j < count; ++j) {
            const double *a = part < 0 ? by_observer[j]->stored : by_observer[j]->part[part];
            const double *b = part < 0 ? single[j].stored : single[j].part[part];
            largest = fmax(largest, hypot(b[0], b[1]));
            difference = fmax(difference, complex_difference(a, b));
        }
        if (largest > 0) worst = fmax(worst, difference / largest);
    }
    free(by_observer);
    free(single);
    return worst;
}

/* Rank 0: what every process held and sent, the method's errors, the field
 * against one process, and the stores of the parts against the whole. */
static int judge(const char *title, const MethodOptions *options, const MethodRun *run,
                 const ProcessFigures *figures, int ranks, const MethodField *fields, int count,
                 MethodRun *whole, const MethodEntryPoints *library) {
    printf("%s on %d process%s\n", title, ranks, ranks == 1 ? "" : "es");
    char owned[32];
    snprintf(owned, sizeof owned, "boxes of level %d", options->first_level);
    printf("  %-7s %-16s %13s %13s %16s %19s %12s %8s\n", "process", owned, "operators MiB",
           "pair list MiB", "store arrays MiB", "stores MiB (ghosts)", "run time MiB", "set-up s");
    MethodReport report;
    memset(&report, 0, sizeof report);
    long long live = 0;
    int failed = 0;
    uint64_t own_stores = 0, pair_translations = 0;
    for (int r = 0; r < ranks; ++r) {
        const ProcessFigures *p = figures + r;
        const MethodMemory *m = &p->memory;
        char boxes[48] = "none", stores[64];
        if (p->boxes > 0)
            snprintf(boxes, sizeof boxes, "%d..%d (%d)", p->first_box + 1, p->first_box + p->boxes,
                     p->boxes);
        snprintf(stores, sizeof stores, "%.3f (%.3f)", mib(m->stores), mib(m->ghost_stores));
        printf("  %-7d %-16s %13.3f %13.3f %16.3f %19s %12.3f %8.3f\n", r, boxes, mib(m->operators),
               mib(m->pair_translations), mib(m->store_arrays), stores, mib(p->held),
               p->setup_seconds);
        const uint64_t predicted =
            m->operators + m->pair_translations + m->store_arrays + m->stores;
        if (p->held != predicted) {
            printf(
                "  FAILED: process %d's run time held %llu bytes after the set-ups, predicted "
                "%llu\n",
                r, p->held, (unsigned long long)predicted);
            failed = 1;
        }
        own_stores += m->stores - m->ghost_stores;
        pair_translations += m->pair_translations;
        live += p->live_blocks;
        if (p->missing_stores && !report.missing_stores)
            snprintf(report.missing, sizeof report.missing, "process %d: %.150s", r, p->missing);
        report.missing_stores += p->missing_stores;
        report.hybrid_only_boxes += p->hybrid_only_boxes;
    }
    printf(
        "  (operators and store arrays the same on every process, pair-list translations and "
        "stores its own)\n");
    printf("  %-7s %8s %21s %24s\n", "process", "sends to", "floats of expansions",
           "doubles of sample parts");
    for (int r = 0; r < ranks; ++r)
        printf("  %-7d %8d %21lld %24lld\n", r, figures[r].neighbours, figures[r].floats_sent,
               figures[r].parts_sent);
    method_compare(run, fields, count, &report);
    failed |= example_print_report(title, options, &report, live);
    if (whole) {
        MethodMemory m;
        method_predicted_memory(whole, &m);
        const int parts_ok = own_stores == m.stores && pair_translations == m.pair_translations;
        printf(
            "  stores of the processes' own boxes together %.3f MiB, pair-list translations "
            "%.3f MiB; on one process %.3f and %.3f MiB %s\n",
            mib(own_stores), mib(pair_translations), mib(m.stores), mib(m.pair_translations),
            parts_ok ? "ok" : "FAILED");
        const double difference = against_one_process(whole, fields, count, library);
        const int same = difference >= 0 && difference <= one_process_tolerance;
        if (difference < 0)
            printf("  FAILED: the processes did not evaluate every observer once\n");
        else
            printf(
                "  the field against the same tree on one process: %.2e of its largest value "
                "(at most %.0e) %s\n",
                difference, one_process_tolerance, same ? "ok" : "FAILED");
        failed |= !parts_ok || !same;
    }
    printf("\n");
    return failed;
}

/* One configuration on every process; 1 (on every process) when a check fails. */
static int run_distributed(const char *title, const MethodOptions *options,
                           const MethodPoints *sources, const MethodPoints *observers,
                           int reference) {
    static const MethodEntryPoints library = {ACE_ALGORITHM_1, ACE_ALGORITHM_3_1,
                                              FMM_ACE_ALGORITHM_1, FMM_ACE_ALGORITHM_3, MPI_Wtime};
    int rank, ranks;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    char problem[200];
    MethodRun *run = method_create(options, sources, observers, problem, sizeof problem);
    if (!run || method_divide(run, rank, ranks, problem, sizeof problem)) {
        if (rank == 0) printf("%s: %s\n", title, problem);
        method_destroy(run);
        return 1;
    }
    ProcessFigures mine;
    memset(&mine, 0, sizeof mine);
    method_owned_run(run, rank, &mine.first_box, &mine.boxes);
    method_predicted_memory(run, &mine.memory);

    MPI_Barrier(MPI_COMM_WORLD);
    const double start = MPI_Wtime();
    int failed = method_set_up(run, &library);
    mine.setup_seconds = MPI_Wtime() - start;
    AceopsHostrtStatistics statistics;
    aceops_hostrt_statistics(&statistics);
    mine.held = statistics.live_bytes;

    method_upward(run);
    mine.parts_sent = exchange(run, METHOD_SAMPLE_PARTS, ranks, NULL);
    mine.floats_sent = exchange(run, METHOD_EXPANSIONS, ranks, &mine.neighbours);
    const int count = method_field_count(run);
    MethodField *fields = allocated((size_t)count, sizeof *fields);
    MethodReport part;
    memset(&part, 0, sizeof part);
    method_fields(run, fields, &part);
    method_release(run);
    mine.live_blocks = (long long)aceops_hostrt_live_blocks();
    mine.missing_stores = part.missing_stores;
    mine.hybrid_only_boxes = part.hybrid_only_boxes;
    memcpy(mine.missing, part.missing, sizeof mine.missing);

    /* Gathered on rank 0: the figures, then the fields, as bytes (the
     * processes run one program on one kind of machine). */
    ProcessFigures *figures = rank == 0 ? allocated((size_t)ranks, sizeof *figures) : NULL;
    MPI_Gather(&mine, sizeof mine, MPI_BYTE, figures, sizeof mine, MPI_BYTE, 0, MPI_COMM_WORLD);
    const int bytes = count * (int)sizeof *fields;
    int *byte_counts = rank == 0 ? allocated((size_t)ranks, sizeof(int)) : NULL;
    int *byte_at = rank == 0 ? allocated((size_t)ranks, sizeof(int)) : NULL;
    MPI_Gather(&bytes, 1, MPI_INT, byte_counts, 1, MPI_INT, 0, MPI_COMM_WORLD);
    int total = 0;
    for (int r = 0; rank == 0 && r < ranks; ++r) {
        byte_at[r] = total;
        total += byte_counts[r];
    }
    MethodField *gathered = rank == 0 ? allocated((size_t)total, 1) : NULL;
    MPI_Gatherv(fields, bytes, MPI_BYTE, gathered, byte_counts, byte_at, MPI_BYTE, 0,
                MPI_COMM_WORLD);
    if (rank == 0) {
        MethodRun *whole =
            reference ? method_create(options, sources, observers, problem, sizeof problem) : NULL;
        failed |= judge(title, options, run, figures, ranks, gathered, total / (int)sizeof *fields,
                        whole, &library);
        method_destroy(whole);
    }
    MPI_Allreduce(MPI_IN_PLACE, &failed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    free(gathered);
    free(byte_at);
    free(byte_counts);
    free(figures);
    free(fields);
    method_destroy(run);
    return failed;
}

/* A source at a random point of every finest box of an octree to level
 * `finest` (edge 1), charges in 0.5..1.5; observers uniform in the root box. */
static void cube_points(int finest, int observers, double **x, double **q, double **y) {
    const int side = 1 << finest, count = side * side * side;
    *x = allocated((size_t)count * 3, sizeof(double));
    *q = allocated((size_t)count, sizeof(double));
    *y = allocated((size_t)observers * 3, sizeof(double));
    uint64_t state = 20240612;
    for (int i = 0; i < count; ++i) {
        const int g[3] = {i % side, i / side % side, i / side / side};
        for (int a = 0; a < 3; ++a) (*x)[3 * i + a] = g[a] + method_uniform(&state);
        (*q)[i] = 0.5 + method_uniform(&state);
    }
    for (int i = 0; i < 3 * observers; ++i) (*y)[i] = side * method_uniform(&state) * (1 - 1e-12);
}

int main(int argc, char **argv) {
    MPI_Init(&argc, &argv);
    int rank;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    int cube = 0, order = 6, reference = 1, wrong = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--cube") == 0 && i + 1 < argc)
            cube = atoi(argv[++i]);
        else if (strcmp(argv[i], "--order") == 0 && i + 1 < argc)
            order = atoi(argv[++i]);
        else if (strcmp(argv[i], "--no-reference") == 0)
            reference = 0;
        else
            wrong = 1;
    }
    /* method_host's limits hold at its own order; the cube's at any. */
    if (wrong || (cube && (cube < 3 || cube > 7)) || order < 0 ||
        order > ACEOPS_LARGEST_VERIFIED_ORDER || (!cube && order != 6)) {
        if (rank == 0)
            fprintf(stderr,
                    "distributed_host: unknown argument; use --cube F (3..7) with --order P "
                    "(0..15), --no-reference\n");
        MPI_Finalize();
        return 2;
    }
    int failed = 0;
    if (cube) {
        const int observers = 1024;
        double *x, *q, *y;
        cube_points(cube, observers, &x, &q, &y);
        const MethodPoints sources = {1 << 3 * cube, x, q, NULL},
                           observed = {observers, y, NULL, NULL};
        MethodOptions ace, hybrid;
        example_configurations(METHOD_BREAK_NONE, &ace, &hybrid);
        ace.finest_level = ace.deepest_level = ace.last_level = cube;
        ace.leaf_capacity = 0;
        ace.first_level = 3;
        ace.order = order;
        char title[64];
        snprintf(title, sizeof title, "ACE on levels 3..%d, a source in every finest box", cube);
        if (rank == 0)
            printf("aceops distributed host: %d sources, %d observers, k = %.2f\n\n", sources.count,
                   observers, ace.k);
        failed = run_distributed(title, &ace, &sources, &observed, reference);
        free(x);
        free(q);
        free(y);
    } else {
        static ExamplePoints points;
        example_points(&points);
        MethodOptions ace, hybrid;
        example_configurations(METHOD_BREAK_NONE, &ace, &hybrid);
        if (rank == 0)
            printf(
                "aceops distributed host: %d sources, %d observers, k = %.2f, finest edge 1, "
                "near width 1\n\n",
                EXAMPLE_SOURCES, EXAMPLE_OBSERVERS, ace.k);
        failed = run_distributed("ACE on levels 2..4", &ace, &points.sources, &points.observers,
                                 reference);
        failed |= run_distributed("FMM-ACE level 2, ACE on levels 3..4", &hybrid, &points.sources,
                                  &points.observers, reference);
    }
    if (rank == 0) printf("%s\n", failed ? "check FAILED" : "check passed");
    MPI_Finalize();
    return failed;
}
