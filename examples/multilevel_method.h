/* The method as a host runs it, on an octree built from two point sets:
 * sources (items of kind A, with charges) and observers. Shared by the
 * example host (method_host.c) and 'aceops check' / 'aceops plan', which
 * load the library with dlopen and so pass the entry points as pointers.
 *
 * The steps: method_create builds the adaptive octree and its interaction
 * pairs; method_set_up calls ACE_ALGORITHM_1 (and FMM_ACE_ALGORITHM_1 for a
 * hybrid level); method_evaluate runs the upward pass through the stores,
 * the translations, the plane waves of the hybrid level and the downward
 * shifts, and compares the field at the observers of sampled boxes with the
 * direct sum, level by level; method_release calls both releases. What each
 * step does and why: docs/method.md.
 *
 * On several processes (examples/distributed_host.c) every process builds
 * the same tree, method_divide gives it its part before the set-up, and
 * method_evaluate's steps run one by one with the exchanges between them:
 *   method_upward, method_pack / method_unpack of METHOD_SAMPLE_PARTS, then
 *   of METHOD_EXPANSIONS, method_fields on every process; method_compare on
 *   the one that gathered the fields. Why a process gives the library what it
 *   gives: docs/method.md, "Distributing the tree". */
#ifndef ACEOPS_EXAMPLES_METHOD_H
#define ACEOPS_EXAMPLES_METHOD_H

#include <aceops/aceops.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { METHOD_MAX_LEVELS = 8 }; /* levels 0..7 */

typedef struct MethodEntryPoints {
    void (*ace_setup)(const double *, const TreeGeometry *, const BoxRanges *, AceOperators *,
                      const char *);
    void (*ace_release)(const BoxRanges *, AceOperators *);
    void (*fmm_setup)(const double *, const TreeGeometry *, const BoxRanges *, const LevelTable *,
                      const FmmSettings *, FmmOperators *);
    void (*fmm_release)(const BoxRanges *, const LevelTable *, const FmmSettings *, FmmOperators *);
    double (*seconds)(void); /* a clock for the set-up times; may be null */
} MethodEntryPoints;

/* Breakages of a convention, for showing that the checks catch them. */
enum {
    METHOD_BREAK_NONE = 0,
    METHOD_BREAK_NORMALISATION = 1, /* feed M_alpha to ace_to_wave without |alpha|!/alpha! */
    METHOD_BREAK_POLES = 2,         /* take the four pole entries as quadrature nodes */
    METHOD_BREAK_SIGN = 4           /* plane-wave translation with partner minus receiving */
};

typedef struct MethodOptions {
    double k;            /* wavenumber, per length unit */
    double box_edge;     /* edge of a box of finest_level */
    int finest_level;    /* the geometry's finest level; the domain is [0, edge 2^finest)^3 */
    int deepest_level;   /* no box is split below this level (<= finest_level) */
    int leaf_capacity;   /* a box holding more points (of both sets) is split */
    int first_level;     /* F: ACE operators on levels F..L; boxes above F are always split */
    int last_level;      /* L */
    int near_width;      /* M */
    int order;           /* P */
    int root_level;      /* the tree record's root_level: level root_level + 2 lists pairs */
    int pair_list_first; /* 1: the method keyword TRELK, level F lists its pairs */
    int fmm_level;       /* the hybrid level h = F - 1, or -1 for none */
    int wave_degree;     /* L of the plane-wave translation, 0..(theta_count - 1) */
    int theta_count;     /* Gauss-Legendre nodes in cos theta */
    int phi_count;       /* uniform azimuths */
    int sample_boxes;    /* observer boxes evaluated; 0: every box holding observers */
    int breakage;        /* METHOD_BREAK_* bits; 0 for the method */
} MethodOptions;

/* Points: x[3 i + a], axis a of point i; q[i] the charge (null for
 * observers), q_imaginary[i] its imaginary part (null: real charges). */
typedef struct MethodPoints {
    int count;
    const double *x;
    const double *q;
    const double *q_imaginary;
} MethodPoints;

/* How each level's interactions are carried. */
enum {
    METHOD_LEVEL_NONE = 0,      /* the level has no pairs */
    METHOD_LEVEL_DIRECT = 1,    /* pairs outside F..L and not the hybrid level: summed directly */
    METHOD_LEVEL_OFFSET = 2,    /* ACE translations by offset number */
    METHOD_LEVEL_PAIR_LIST = 3, /* ACE translations by pair number */
    METHOD_LEVEL_HYBRID = 4     /* plane waves */
};

typedef struct MethodReport {
    int levels;                  /* 0..levels-1 */
    int kind[METHOD_MAX_LEVELS]; /* METHOD_LEVEL_* */
    int64_t pairs[METHOD_MAX_LEVELS];
    int64_t boxes[METHOD_MAX_LEVELS];
    double error[METHOD_MAX_LEVELS]; /* max |field - direct| / max |direct| of the level's part */
    double scale[METHOD_MAX_LEVELS]; /* max |direct| of the level's part */
    double near_scale;               /* max |direct| of the near field (summed directly) */
    double far_error;                /* the part through operators, ACE and hybrid together */
    double far_scale;                /* max |direct| of that part */
    double hybrid_error;             /* the hybrid level's part; 0 without one */
    double total_error; /* everything, from the incoming stores, against the direct sum */
    double total_scale; /* max |direct| of everything */
    int observers_evaluated, boxes_evaluated;
    int missing_stores;    /* boxes the method needed that got no store element */
    char missing[200];     /* the first of them */
    int hybrid_only_boxes; /* boxes of F.. whose local comes only through the hybrid level: the
                              library builds no incoming store for them, the host keeps it */
    double ace_setup_seconds, fmm_setup_seconds, evaluation_seconds;
} MethodReport;

typedef struct MethodRun MethodRun;

/* Checks the options and builds the tree; null with the reason in `problem`. */
MethodRun *method_create(const MethodOptions *options, const MethodPoints *sources,
                         const MethodPoints *observers, char *problem, size_t problem_size);
/* The bytes both set-ups will allocate and keep, known before they run. */
uint64_t method_predicted_bytes(const MethodRun *run);

/* The same bytes by what they hold, for the part of the tree the run's
 * process holds (the whole tree unless divided). */
typedef struct MethodMemory {
    uint64_t operators;         /* translations by offset, shifts, plane-wave tables: the same
                                   on every process */
    uint64_t pair_translations; /* translations of pair-list levels, one slice per listed pair:
                                   divided with the pairs */
    uint64_t store_arrays;      /* the stores' arrays of elements and flags, over every box of
                                   the levels: the same on every process */
    uint64_t stores;            /* the elements of the stores: divided with the boxes */
    uint64_t ghost_stores;      /* of them, the elements of boxes that other processes own:
                                   ghosts, whose expansions this one receives, and the samples a
                                   hybrid box it shares with its owner receives */
} MethodMemory;
void method_predicted_memory(const MethodRun *run, MethodMemory *memory);

/* Process `rank` of `ranks` (at most METHOD_MAX_RANKS) holds only its part
 * of the tree: the finest boxes in Morton order are cut into runs, only
 * between boxes of the first ACE level F, each coarser box going with its
 * first child; the tree record keeps the whole tree's numbers but lists item
 * ranges only for the boxes the process holds and its ghosts, and only the
 * pairs whose receiving box it holds. Before method_set_up; 0 when done, else
 * the reason in `problem`. method_create leaves a run undivided (0 of 1). */
enum { METHOD_MAX_RANKS = 64 };
int method_divide(MethodRun *run, int rank, int ranks, char *problem, size_t problem_size);
/* The boxes of the first ACE level that process `rank` owns:
 * first_box..first_box + count - 1 (box numbers - 1; count 0: none). */
void method_owned_run(const MethodRun *run, int rank, int *first_box, int *count);

/* Both set-ups; 0 when done. */
int method_set_up(MethodRun *run, const MethodEntryPoints *library);

/* The field at the observers of the sampled boxes against the direct sum:
 * method_upward, method_fields and method_compare on one process. */
int method_evaluate(MethodRun *run, MethodReport *report);

/* The outgoing expansions of the boxes the process owns, into outgoing_a,
 * and at a hybrid level its part of each box's plane-wave samples: into
 * waves_1 where it holds all of the box's children, else kept for the owner. */
void method_upward(MethodRun *run);

/* What processes send each other between the steps: counts[r] values to
 * process r (from r), and every process's values one after the other, in
 * rank order, as MPI_Alltoallv takes them; complex values as real and
 * imaginary part. Both sides know from the tree which boxes travel in which
 * order, so only the values are sent. */
enum {
    METHOD_SAMPLE_PARTS = 1, /* doubles: a hybrid box's samples from the children a process holds,
                                to the box's owner, who adds them up and rounds the sum into
                                waves_1 once, as one process does */
    METHOD_EXPANSIONS = 2    /* floats: outgoing expansions (outgoing_a) and samples (waves_1), as
                                stored, to the processes whose pairs read them, into the stores
                                of their ghosts */
};
void method_transfer_counts(const MethodRun *run, int stage, int *send_counts, int *receive_counts);
void method_pack(MethodRun *run, int stage, void *send);
void method_unpack(MethodRun *run, int stage, const void *received);

/* The field at one observer, through the operators. */
typedef struct MethodField {
    int observer;                      /* among the run's observers, sorted by box */
    int box;                           /* its leaf, box number - 1 */
    double part[METHOD_MAX_LEVELS][2]; /* each carried level's part (real, imaginary), from the
                                          local expansions level by level */
    double stored[2];                  /* from the incoming store of its box: every level at once */
    double near[2];                    /* the near field, summed directly */
    double direct[2];                  /* levels that no operator carries, summed directly */
} MethodField;
/* How many observers method_fields evaluates on this process. */
int method_field_count(const MethodRun *run);
/* The translations, plane waves and downward shifts into the boxes the
 * process owns, and the field at the observers of its sampled boxes, into
 * fields (method_field_count of them). The report gets the stores found
 * missing and the boxes whose local only the hybrid level gives. */
void method_fields(MethodRun *run, MethodField *fields, MethodReport *report);
/* The fields of every process (gathered) against the direct sum: the rest of
 * the report. */
void method_compare(const MethodRun *run, const MethodField *fields, int count,
                    MethodReport *report);

/* Both releases. */
void method_release(MethodRun *run);
void method_destroy(MethodRun *run);

/* The records, for a host that wants to look at them. */
const BoxRanges *method_tree(const MethodRun *run);
const AceOperators *method_ace(const MethodRun *run);

/* The default L of the plane-wave translation at a level of edge e:
 * k d + 1.8 * 4^(2/3) * (k d)^(1/3), d = sqrt(3) e, the box diameter. */
int method_default_wave_degree(double k, double level_edge);

/* The n Gauss-Legendre nodes in cos theta, descending, as polar angles
 * (ascending from near 0 to near pi) with their weights; weight may be null. */
void method_gauss_legendre(int n, double *theta, double *weight);

/* Park-Miller uniform numbers in (0, 1), the same on every platform. */
double method_uniform(uint64_t *state);

#ifdef __cplusplus
}
#endif

#endif
