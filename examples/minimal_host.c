/* A complete host of libaceops in C: the tree record of a uniform octree
 * (levels 0..3, box edge 1 at level 3), ACE operators of levels 2..3 and
 * FMM-ACE tables of level 2, one translation entry checked against
 * G(R) = exp(-jkr)/(4 pi r), both releases. The records: docs/records.md. */
#include <aceops/aceops.h>
#include <aceops/aceops_hostrt.h>
#include <complex.h>
#include <math.h>
#include <stdio.h>

enum { FINEST = 3, BOXES = 1 + 8 + 64 + 512, MAX_PAIRS = 60000, ORDER = 4, THETA = 6, PHI = 12 };
static const double pi = 3.14159265358979323846;

/* The host's arrays, read through descriptors with these lower bounds:
 * levels from 0; boxes, pairs, axes and nodes from 1. */
static int32_t first_box[FINEST + 1], last_box[FINEST + 1];
static int32_t first_pair[FINEST + 1], last_pair[FINEST + 1];
static int32_t grid[BOXES][3]; /* box_coordinates(row, axis); row = box number */
static int32_t first_child[FINEST + 1][BOXES], last_child[FINEST + 1][BOXES];
static int32_t row[BOXES], first_item[BOXES], last_item[BOXES];
static int32_t pair[2][MAX_PAIRS]; /* pair_boxes(pair, 1 = receiving | 2 = partner) */
static int32_t directions[FINEST + 1], wave_flag[BOXES], no_flag[BOXES];
static double theta[THETA], phi[PHI];

static TreeGeometry geometry;
static BoxRanges tree;
static LevelTable level;
static FmmSettings settings;
static AceOperators ops;
static FmmOperators fmm;

static void vector(ArrayDescriptor1 *d, void *base, int64_t bytes, int64_t count, int64_t lower) {
    d->base = base;
    d->element_length = bytes;
    d->rank = 1;
    d->dim[0] = (ArrayDimension){count, bytes, lower};
}

/* Element (i_1..i_rank) lies at base + sum (i_d - lower_d) * stride_d. */
static const void *element(const void *base, const ArrayDimension *dim, int rank,
                           const int64_t *index) {
    const char *at = base;
    for (int d = 0; d < rank; ++d) at += (index[d] - dim[d].lower) * dim[d].stride;
    return at;
}

/* A (i, j) table of int32 with byte strides s1, s2 and lower bounds l1, l2. */
static void table(ArrayDescriptor2 *d, void *base, int64_t n1, int64_t s1, int64_t l1, int64_t n2,
                  int64_t s2, int64_t l2) {
    d->base = base;
    d->element_length = 4;
    d->rank = 2;
    d->dim[0] = (ArrayDimension){n1, s1, l1};
    d->dim[1] = (ArrayDimension){n2, s2, l2};
}

/* Boxes numbered level by level, children of a box consecutive; pairs of a
 * level: boxes whose parents are near neighbours but that are not
 * (aceops_is_pair, one of the header's bookkeeping functions). */
static int build_tree(int near_width) {
    int box = 1, pairs = 0;
    first_box[0] = last_box[0] = 1; /* the root, at grid position (0, 0, 0) */
    for (int l = 1; l <= FINEST; ++l) {
        first_box[l] = box + 1;
        for (int parent = first_box[l - 1]; parent <= last_box[l - 1]; ++parent) {
            first_child[l][parent - 1] = box + 1; /* first_descendant(parent, l) */
            for (int octant = 0; octant < 8; ++octant, ++box)
                for (int axis = 0; axis < 3; ++axis)
                    grid[box][axis] = 2 * grid[parent - 1][axis] + (octant >> axis & 1);
            last_child[l][parent - 1] = box;
        }
        last_box[l] = box;
    }
    for (int l = 0; l <= FINEST; ++l) {
        first_pair[l] = pairs + 1;
        for (int b = first_box[l]; l >= 2 && b <= last_box[l]; ++b)
            for (int c = first_box[l]; c <= last_box[l]; ++c)
                if (aceops_is_pair(grid[b - 1], grid[c - 1], near_width)) {
                    pair[0][pairs] = b;
                    pair[1][pairs++] = c;
                }
        last_pair[l] = pairs;
    }
    for (int b = 1; b <= BOXES; ++b) { /* one item of each kind in every finest box */
        row[b - 1] = first_item[b - 1] = last_item[b - 1] = b;
        wave_flag[b - 1] = b >= first_box[2] && b <= last_box[2];
    }
    for (int l = FINEST - 1; l >= 0; --l) /* a box above holds the items of its children */
        for (int b = first_box[l]; b <= last_box[l]; ++b) {
            first_item[b - 1] = first_item[first_child[l + 1][b - 1] - 1];
            last_item[b - 1] = last_item[last_child[l + 1][b - 1] - 1];
        }
    return pairs;
}

int main(void) {
    const double k = 2 * pi / 10; /* a finest box is a tenth of a wavelength */
    const int pairs = build_tree(1);
    geometry.box_edge = 1;
    geometry.finest_level = FINEST;
    geometry.near_width = 1;
    table(&geometry.box_coordinates, grid, BOXES, 12, 1, 3, 4, 1);
    tree.root_level = 0;
    vector(&tree.first_box, first_box, 4, FINEST + 1, 0);
    vector(&tree.last_box, last_box, 4, FINEST + 1, 0);
    table(&tree.first_descendant, first_child, BOXES, 4, 1, FINEST + 1, 4 * BOXES, 0);
    table(&tree.last_descendant, last_child, BOXES, 4, 1, FINEST + 1, 4 * BOXES, 0);
    vector(&tree.coordinate_row, row, 4, BOXES, 1);
    vector(&tree.first_item_a, first_item, 4, BOXES, 1);
    vector(&tree.last_item_a, last_item, 4, BOXES, 1);
    vector(&tree.first_item_b, first_item, 4, BOXES, 1);
    vector(&tree.last_item_b, last_item, 4, BOXES, 1);
    table(&tree.pair_boxes, pair, pairs, 4, 1, 2, 4 * MAX_PAIRS, 1);
    vector(&tree.first_pair, first_pair, 4, FINEST + 1, 0);
    vector(&tree.last_pair, last_pair, 4, FINEST + 1, 0);

    ops.first_level = 2;
    ops.last_level = FINEST;
    ops.order = ORDER;
    ops.enabled = 1;
    /* The keyword: level 2, the first level, lists its pairs (the others
     * enumerate offsets). */
    ACE_ALGORITHM_1(&k, &geometry, &tree, &ops, "TRELK     ");

    /* translations(2)%op(1, 1, t) of the first pair t of level 2 is G(R),
     * R = receiving minus partner grid position times the level edge 2. */
    const int t = first_pair[2];
    const OperatorBlock *block =
        element(ops.translations.base, ops.translations.dim, 1, (int64_t[]){2});
    const float *entry = element(block->op.base, block->op.dim, 3, (int64_t[]){1, 1, t});
    double r = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const double x = 2.0 * (grid[pair[0][t - 1] - 1][axis] - grid[pair[1][t - 1] - 1][axis]);
        r += x * x;
    }
    r = sqrt(r);
    const double complex g = cexp(-I * k * r) / (4 * pi * r);
    const double complex stored = entry[0] + I * entry[1];
    const double difference = cabs(stored - g) / cabs(g);

    for (int i = 0; i < THETA; ++i) theta[i] = pi * (i + 0.5) / THETA;
    for (int j = 0; j < PHI; ++j) phi[j] = 2 * pi * j / PHI;
    directions[2] = THETA * PHI;
    level.fmm_level = 2;
    level.enabled = 1;
    level.theta_count = THETA;
    level.phi_count = PHI;
    vector(&level.theta, theta, 8, THETA, 1);
    vector(&level.phi, phi, 8, PHI, 1);
    vector(&level.direction_count, directions, 4, FINEST + 1, 0);
    vector(&level.wave_flag_1, wave_flag, 4, BOXES, 1);
    vector(&level.wave_flag_2, no_flag, 4, BOXES, 1);
    vector(&level.wave_flag_3, no_flag, 4, BOXES, 1);
    vector(&level.wave_flag_4, no_flag, 4, BOXES, 1);
    settings.enabled = 1;
    settings.order = ORDER;
    settings.term_count = aceops_term_count(ORDER);
    FMM_ACE_ALGORITHM_1(&k, &geometry, &tree, &level, &settings, &fmm);

    printf("tree: %d boxes, %d pairs; term count %d\n", BOXES, pairs, (int)ops.term_count);
    printf("translations(2)%%op(1, 1, %d) = %.7f %+.7fj\n", t, creal(stored), cimag(stored));
    printf("G(R) at |R| = %.0f             = %.7f %+.7fj (relative difference %.1e)\n", r, creal(g),
           cimag(g), difference);
    printf("ace_to_wave: %d directions x %d terms x %d octants\n",
           (int)fmm.ace_to_wave.dim[0].extent, (int)fmm.ace_to_wave.dim[1].extent,
           (int)fmm.ace_to_wave.dim[2].extent);

    ACE_ALGORITHM_3_1(&tree, &ops);
    FMM_ACE_ALGORITHM_3(&tree, &level, &settings, &fmm);
    const int live = (int)aceops_hostrt_live_blocks();
    printf("blocks left in the run time after release: %d\n", live);
    if (difference > 1e-6 || live != 0) {
        printf("check FAILED\n");
        return 1;
    }
    printf("check passed\n");
    return 0;
}
