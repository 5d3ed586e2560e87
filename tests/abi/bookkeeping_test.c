/* The header's bookkeeping, compiled as C, against what the library stores:
 * the offset number against the slices an offset level was built with (G
 * and its gradient at that offset), the pair-list rule and the translation
 * count against the blocks' third extents, the third index of a pair on both
 * kinds of level against each other, the packed order and the multinomial
 * factor against the entries op(i, m) = D(alpha + beta) w(beta), the octant
 * and level edge against the shift entries, the direction nodes against
 * unit_r; and each against the numbers docs/records.md gives. */
#include <aceops/aceops.h>
#include <aceops/aceops_hostrt.h>
#include <complex.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* 585 boxes in all. MAX_PAIRS has to hold the longest list built here, at near width 2: 1352 pairs
   on level 2 and 56^3 - 34^3 = 136312 on level 3, 137664 together. build_tree does not check the
   bound, so count again before raising FINEST or the near width. */
enum { FINEST = 3, BOXES = 1 + 8 + 64 + 512, MAX_PAIRS = 200000 };
/* k goes to the set-up calls by address and into the closed form below, so both sides work with
   the same value. */
static const double pi = 3.14159265358979323846, k = 0.63;

static int passed, failed;

/* Counts the outcome and prints only failures; a failed check does not stop the run, so later
   checks still report. main turns the failure count into the exit status. */
static void check(int ok, const char *format, ...) {
    if (ok) {
        ++passed;
        return;
    }
    ++failed;
    va_list arguments;
    va_start(arguments, format);
    printf("FAILED: ");
    vprintf(format, arguments);
    printf("\n");
    va_end(arguments);
}

/* ---- a uniform octree of levels 0..FINEST, as a Fortran host keeps it ---- */

static int32_t first_box[FINEST + 1], last_box[FINEST + 1];
/* Ranges are inclusive and count from 1, so a level without pairs has last = first - 1. */
static int32_t first_pair[FINEST + 1], last_pair[FINEST + 1];
static int32_t grid[3][BOXES]; /* box_coordinates(row, axis) */
/* Indexed [level][box - 1]: in memory the box runs fastest, which makes it the first index of the
   Fortran table and the level the second. */
static int32_t first_child[FINEST + 1][BOXES], last_child[FINEST + 1][BOXES];
static int32_t row[BOXES], no_item_first[BOXES], no_item_last[BOXES];
static int32_t pair_boxes[2][MAX_PAIRS];
/* The parent's box number, at index box - 1. Only the tests read it; it is not handed to the
   library. */
static int32_t parent_of[BOXES];
static TreeGeometry geometry;
static BoxRanges tree;

/* Describes a contiguous vector of 4-byte elements. Strides are in bytes, and lower is the index
   of the element at base: 0 for tables by level, 1 for tables by box. A vector of doubles needs
   its two sizes changed afterwards. */
static void vector(ArrayDescriptor1 *d, void *base, int64_t count, int64_t lower) {
    d->base = base;
    d->element_length = 4;
    d->rank = 1;
    d->dim[0] = (ArrayDimension){count, 4, lower};
}

/* A column-major table of 4-byte elements. stride2 is the distance in bytes between columns,
   passed apart from n1 because a column may have more room than rows in use, as pair_boxes has. */
static void table(ArrayDescriptor2 *d, void *base, int64_t n1, int64_t l1, int64_t n2, int64_t l2,
                  int64_t stride2) {
    d->base = base;
    d->element_length = 4;
    d->rank = 2;
    d->dim[0] = (ArrayDimension){n1, 4, l1};
    d->dim[1] = (ArrayDimension){n2, stride2, l2};
}

/* Takes a box number counted from 1 and gathers its three coordinates, which lie in separate
   columns. */
static void box_grid(int32_t box, int32_t g[3]) {
    for (int a = 0; a < 3; ++a) g[a] = grid[a][box - 1];
}

/* Boxes level by level, children in octant order; the pairs of levels >= 2
 * by the pair rule; no items, so no stores. Returns the pair count. */
static int32_t build_tree(int32_t near_width) {
    /* box is the number of the last box made. As numbers start at 1 and C indices at 0, it is also
       the index of the next box, which is why the inner loop writes to grid[a][box] and
       parent_of[box] before counting up. */
    int32_t box = 1, pairs = 0;
    first_box[0] = last_box[0] = 1;
    for (int l = 1; l <= FINEST; ++l) {
        /* Levels are numbered without gaps: level 1 is 2..9, level 2 is 10..73 and level 3 is
           74..585. */
        first_box[l] = box + 1;
        for (int32_t parent = first_box[l - 1]; parent <= last_box[l - 1]; ++parent) {
            first_child[l][parent - 1] = box + 1;
            for (int octant = 0; octant < 8; ++octant, ++box) {
                parent_of[box] = parent;
                /* Bit a of the octant picks the upper half along axis a. Octant 5 is binary 101,
                   so under a parent at (1, 0, 1) it gives the child (3, 0, 3). */
                for (int a = 0; a < 3; ++a)
                    grid[a][box] = 2 * grid[a][parent - 1] + (octant >> a & 1);
            }
            last_child[l][parent - 1] = box;
        }
        last_box[l] = box;
    }
    for (int l = 0; l <= FINEST; ++l) {
        /* Set before the level's pairs are added. On levels 0 and 1 the loop condition l >= 2
           fails at once, leaving the empty range 1..0. */
        first_pair[l] = pairs + 1;
        for (int32_t b = first_box[l]; l >= 2 && b <= last_box[l]; ++b)
            for (int32_t c = first_box[l]; c <= last_box[l]; ++c) {
                int32_t gb[3], gc[3];
                box_grid(b, gb);
                box_grid(c, gc);
                /* Both orders of two boxes are visited, so a pair is listed once from either side:
                   the first column is the receiving box, the second its partner. */
                if (!aceops_is_pair(gb, gc, near_width)) continue;
                pair_boxes[0][pairs] = b;
                pair_boxes[1][pairs++] = c;
            }
        last_pair[l] = pairs;
    }
    for (int32_t b = 1; b <= BOXES; ++b) {
        /* The identity: box b has its coordinates in row b of the grid. */
        row[b - 1] = b;
        /* The range 1..0 is empty, so no box holds items. */
        no_item_first[b - 1] = 1;
        no_item_last[b - 1] = 0;
    }
    /* Clears what the previous call left, tree.root_level included, so set_up, which writes the
       root level, has to come after build_tree. The arrays behind the descriptors are shared too:
       a new call replaces the previous tree in place. */
    memset(&geometry, 0, sizeof geometry);
    memset(&tree, 0, sizeof tree);
    geometry.box_edge = 1;
    geometry.finest_level = FINEST;
    geometry.near_width = near_width;
    table(&geometry.box_coordinates, grid, BOXES, 1, 3, 1, 4 * BOXES);
    vector(&tree.first_box, first_box, FINEST + 1, 0);
    vector(&tree.last_box, last_box, FINEST + 1, 0);
    table(&tree.first_descendant, first_child, BOXES, 1, FINEST + 1, 0, 4 * BOXES);
    table(&tree.last_descendant, last_child, BOXES, 1, FINEST + 1, 0, 4 * BOXES);
    vector(&tree.coordinate_row, row, BOXES, 1);
    vector(&tree.first_item_a, no_item_first, BOXES, 1);
    vector(&tree.last_item_a, no_item_last, BOXES, 1);
    vector(&tree.first_item_b, no_item_first, BOXES, 1);
    vector(&tree.last_item_b, no_item_last, BOXES, 1);
    /* Only the first pairs rows are in use, but the second column starts MAX_PAIRS elements after
       the first, hence the stride. */
    table(&tree.pair_boxes, pair_boxes, pairs, 1, 2, 1, 4 * MAX_PAIRS);
    vector(&tree.first_pair, first_pair, FINEST + 1, 0);
    vector(&tree.last_pair, last_pair, FINEST + 1, 0);
    return pairs;
}

/* Clears the record and builds operators for levels first..last. Clearing drops any descriptors
   already in ops, so a record used again must first go through ACE_ALGORITHM_3_1. The root level
   is written to the shared tree and stays there for later calls. */
static void set_up(AceOperators *ops, int32_t first, int32_t last, int32_t order,
                   int32_t root_level, const char *method) {
    memset(ops, 0, sizeof *ops);
    ops->first_level = first;
    ops->last_level = last;
    ops->order = order;
    ops->enabled = 1;
    tree.root_level = root_level;
    ACE_ALGORITHM_1(&k, &geometry, &tree, ops, method);
}

/* ---- reading what the library stored ---------------------------------- */

static const ArrayDescriptor3 *block(const ArrayDescriptor1 *blocks, int64_t level) {
    /* Finds a level's block as Fortran would, from the lower bound and the byte stride, so it does
       not matter which level the array starts at. The level is not checked against the extent. */
    const char *at =
        (const char *)blocks->base + (level - blocks->dim[0].lower) * blocks->dim[0].stride;
    return &((const OperatorBlock *)at)->op;
}

static double complex entry(const ArrayDescriptor3 *op, int64_t i, int64_t m, int64_t t) {
    /* Indices are the library's own, counted from each dimension's lower bound, and strides are
       bytes, hence the char pointer. An element is two floats, real part first; single precision
       is why comparisons with values computed in double allow 1e-6. */
    const float *e =
        (const float *)((const char *)op->base + (i - op->dim[0].lower) * op->dim[0].stride +
                        (m - op->dim[1].lower) * op->dim[1].stride +
                        (t - op->dim[2].lower) * op->dim[2].stride);
    return e[0] + I * e[1];
}

/* G(R) and its gradient, from the closed form: grad G = G (-jk - 1/r) R / r. */
static void green_and_gradient(const double r[3], double complex value[4]) {
    /* radial is dG/dr divided by the distance, so multiplying it by a component of r gives that
       component of the gradient. r must not be zero. */
    const double d = sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    const double complex g = cexp(-I * k * d) / (4 * pi * d), radial = g * (-I * k - 1 / d) / d;
    value[0] = g;
    /* packed positions 2, 3, 4 are (0,0,1), (0,1,0), (1,0,0): z, y, x */
    value[1] = radial * r[2];
    value[2] = radial * r[1];
    value[3] = radial * r[0];
}

/* The first entries op(1, 1..4, t) of a P >= 1 slice against G and its
 * gradient at R: the weight of those second indices is 1. */
static double off_green(const ArrayDescriptor3 *op, int64_t t, const double r[3]) {
    double complex exact[4];
    green_and_gradient(r, exact);
    double worst = 0;
    for (int m = 1; m <= 4; ++m) {
        const double off = cabs(entry(op, 1, m, t) - exact[m - 1]) / cabs(exact[m - 1]);
        if (!(off <= worst)) worst = off;
    }
    return worst;
}

/* ---- the numbers the docs give ------------------------------------------ */

static void documented_numbers(void) {
    /* The count is T(P) = (P + 1)(P + 2)(P + 3) / 6: for P = 15, 16 * 17 * 18 / 6 = 816. Orders -1
       and 1001 lie just outside the accepted range and give 0. */
    static const int32_t counts[][2] = {
        {-1, 0}, {0, 1},   {1, 4},   {2, 10},   {3, 20},           {4, 35},  {5, 56},
        {6, 84}, {7, 120}, {8, 165}, {15, 816}, {1000, 167668501}, {1001, 0}};
    for (size_t c = 0; c < sizeof counts / sizeof *counts; ++c)
        check(aceops_term_count(counts[c][0]) == counts[c][1], "term count of P = %d",
              (int)counts[c][0]);

    /* Sorted by total order, then by the first exponent, then by the second: order 2 fills
       positions 5..10, from (0, 0, 2) to (2, 0, 0). */
    static const int32_t first_ten[10][3] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 2},
                                             {0, 1, 1}, {0, 2, 0}, {1, 0, 1}, {1, 1, 0}, {2, 0, 0}};
    for (int32_t p = 1; p <= 10; ++p) {
        const int32_t *a = first_ten[p - 1];
        int32_t back[3];
        check(aceops_packed_position(a[0], a[1], a[2]) == p, "packed position %d", (int)p);
        check(aceops_multi_index(p, back) && memcmp(back, a, sizeof back) == 0,
              "multi-index at position %d", (int)p);
    }
    /* Starts from nines so that the zeros can only come from the call. */
    int32_t none[3] = {9, 9, 9};
    check(!aceops_multi_index(0, none) && none[0] == 0 && none[1] == 0 && none[2] == 0,
          "no multi-index at position 0");
    check(aceops_packed_position(-1, 0, 1) == 0, "no position for a negative exponent");
    /* Each order starts with (0, 0, n) and ends with (n, 0, 0), and every
     * position up to the largest order's comes back. */
    for (int32_t n = 0; n <= 30; ++n)
        check(aceops_packed_position(0, 0, n) == aceops_term_count(n - 1) + 1 &&
                  aceops_packed_position(n, 0, 0) == aceops_term_count(n),
              "order %d occupies T(n - 1) + 1..T(n)", (int)n);
    /* Gathers 39711 positions, T(60), into one check. The && matters: aceops_multi_index has to
       fill a before the position is computed from it. */
    int round_trips = 1;
    for (int32_t p = 1; p <= aceops_term_count(60); ++p) {
        int32_t a[3];
        round_trips &= aceops_multi_index(p, a) && aceops_packed_position(a[0], a[1], a[2]) == p;
    }
    check(round_trips, "position -> multi-index -> position through order 60");

    /* The factor is (a + b + c)! / (a! b! c!): for (2, 2, 2), 720 / 8 = 90. Equality is exact
       because even the value for (10, 10, 10) is a whole number below 2^53. A negative exponent
       gives 0. */
    static const struct {
        int32_t alpha[3];
        double value;
    } multinomials[] = {
        {{0, 0, 0}, 1},  {{0, 1, 1}, 2}, {{0, 2, 0}, 1},  {{1, 1, 0}, 2},
        {{2, 2, 2}, 90}, {{3, 0, 1}, 4}, {{0, 0, 30}, 1}, {{10, 10, 10}, 5550996791340.0},
        {{-1, 2, 0}, 0}};
    for (size_t c = 0; c < sizeof multinomials / sizeof *multinomials; ++c) {
        const int32_t *a = multinomials[c].alpha;
        check(aceops_multinomial(a[0], a[1], a[2]) == multinomials[c].value,
              "multinomial of (%d, %d, %d)", (int)a[0], (int)a[1], (int)a[2]);
    }

    /* x runs fastest, then y, then z, each from -(2 width + 1) to 2 width + 1, and near offsets
       are passed over without using a number. At width 1, (0, 0, -2) follows one plane of 49,
       three rows of 7 and three boxes: 49 + 21 + 3 + 1 = 74. On the row y = z = -1, x = -2 has 114
       and x = 2 has 115, as the three near ones between them are left out. Near or outside offsets
       give 0. */
    static const struct {
        int32_t width, offset[3], number;
    } offsets[] = {
        {1, {-3, -3, -3}, 1}, {1, {3, -3, -3}, 7},    {1, {-3, -2, -3}, 8},   {1, {-3, -3, -2}, 50},
        {1, {0, 0, -2}, 74},  {1, {-3, -1, -1}, 113}, {1, {-2, -1, -1}, 114}, {1, {2, -1, -1}, 115},
        {1, {-3, 0, 0}, 157}, {1, {2, 0, 0}, 159},    {1, {1, 2, 0}, 169},    {1, {0, 0, 2}, 243},
        {1, {3, 3, 3}, 316},  {0, {-1, -1, -1}, 1},   {0, {-1, 0, 0}, 13},    {0, {1, 0, 0}, 14},
        {0, {1, 1, 1}, 26},   {1, {0, 0, 0}, 0},      {1, {1, -1, 1}, 0},     {1, {4, 0, 0}, 0},
        {1, {0, -4, 0}, 0},   {0, {0, 0, 0}, 0},      {-1, {1, 0, 0}, 0}};
    for (size_t c = 0; c < sizeof offsets / sizeof *offsets; ++c) {
        const int32_t *d = offsets[c].offset;
        check(aceops_offset_number(d[0], d[1], d[2], offsets[c].width) == offsets[c].number,
              "offset number of (%d, %d, %d) at near width %d", (int)d[0], (int)d[1], (int)d[2],
              (int)offsets[c].width);
    }
    /* The count is (4w + 3)^3 - (2w + 1)^3, for w = 1 343 - 27 = 316. The large entry is this
       formula at w = 336; at 337 it would be 2158299676, which no longer fits an int32_t, so one
       step past the widest gives 0. */
    static const int32_t offset_counts[][2] = {{-1, 0},
                                               {0, 26},
                                               {1, 316},
                                               {2, 1206},
                                               {ACEOPS_WIDEST_NEAR, 2139187706},
                                               {ACEOPS_WIDEST_NEAR + 1, 0}};
    for (size_t c = 0; c < sizeof offset_counts / sizeof *offset_counts; ++c)
        check(aceops_offset_count(offset_counts[c][0]) == offset_counts[c][1],
              "offset count at near width %d", (int)offset_counts[c][0]);
    /* With the first argument 1 the count is last - first + 1, so 5..7 gives 3 and the empty range
       5..4 gives 0. With 0 the pair range plays no part and near width 1 gives 316. */
    check(aceops_translation_count(1, 1, 5, 7) == 3 && aceops_translation_count(1, 1, 5, 4) == 0 &&
              aceops_translation_count(0, 1, 5, 7) == 316,
          "translation count: the pairs of a pair-list level, the offsets of an offset level");

    /* The text is ten characters padded with blanks, as Fortran passes it, and has to match in
       full: case, a leading blank, a further letter or a NUL in place of a blank each make it
       something else. The %.10s below keeps printing within those ten characters. */
    static const struct {
        const char *method;
        int keyword;
    } methods[] = {{"TRELK     ", 1}, {"          ", 0}, {"trelk     ", 0},
                   {" TRELK    ", 0}, {"TRELKX    ", 0}, {"TRELK\0    ", 0}};
    for (size_t c = 0; c < sizeof methods / sizeof *methods; ++c)
        check(aceops_method_is_keyword(methods[c].method) == methods[c].keyword,
              "method '%.10s' is the keyword: %d", methods[c].method, methods[c].keyword);

    /* Near and pair rules, negative grid positions among them: the parent
     * of -1 is -1, of -2 is -1, of -3 is -2. */
    static const struct {
        /* near means no coordinate differs by more than width; a pair is two boxes that are not
           near but whose parents are. For 2 and 5 at width 1 the difference is 3 and the parents
           are 1 and 2, so they pair; 0 and 4 have parents 0 and 2, so they do not. The rows with
           -1 and -3 tell rounding down from C's division, which rounds toward zero and would give
           other parents. */
        int32_t a[3], b[3], width, near, pair;
    } rules[] = {{{0, 0, 0}, {1, 1, 1}, 1, 1, 0},  {{0, 0, 0}, {2, 0, 0}, 1, 0, 1},
                 {{0, 0, 0}, {4, 0, 0}, 1, 0, 0},  {{2, 0, 0}, {5, 0, 0}, 1, 0, 1},
                 {{0, 0, 0}, {1, 0, 0}, 0, 0, 1},  {{0, 0, 0}, {2, 0, 0}, 0, 0, 0},
                 {{2, 0, 0}, {3, 1, 0}, 0, 0, 1},  {{-1, 0, 0}, {1, 0, 0}, 0, 0, 0},
                 {{-1, 0, 0}, {1, 0, 0}, 1, 0, 1}, {{-2, 0, 0}, {-1, 0, 0}, 0, 0, 1},
                 {{-3, 0, 0}, {0, 0, 0}, 1, 0, 0}, {{5, 5, 5}, {5, 5, 9}, 2, 0, 1}};
    for (size_t c = 0; c < sizeof rules / sizeof *rules; ++c) {
        const int32_t *a = rules[c].a, *b = rules[c].b;
        /* Asked in both orders, since neither rule may depend on which box comes first. */
        check(aceops_are_near(a, b, rules[c].width) == rules[c].near &&
                  aceops_are_near(b, a, rules[c].width) == rules[c].near,
              "near: (%d, %d, %d) and (%d, %d, %d) at width %d", (int)a[0], (int)a[1], (int)a[2],
              (int)b[0], (int)b[1], (int)b[2], (int)rules[c].width);
        check(aceops_is_pair(a, b, rules[c].width) == rules[c].pair &&
                  aceops_is_pair(b, a, rules[c].width) == rules[c].pair,
              "pair: (%d, %d, %d) and (%d, %d, %d) at width %d", (int)a[0], (int)a[1], (int)a[2],
              (int)b[0], (int)b[1], (int)b[2], (int)rules[c].width);
    }

    /* The octant is x + 2y + 4z of the lowest bits: (6, 7, 8) has bits 0, 1, 0 and gives 2. For -1
       the lowest bit is 1, while -1 % 2 in C is -1, so (-1, 0, -1) must give 1 + 4 = 5. */
    static const struct {
        int32_t grid[3], octant;
    } octants[] = {{{0, 0, 0}, 0}, {{1, 0, 0}, 1}, {{0, 1, 0}, 2},
                   {{6, 7, 8}, 2}, {{3, 3, 3}, 7}, {{-1, 0, -1}, 5}};
    for (size_t c = 0; c < sizeof octants / sizeof *octants; ++c)
        check(aceops_octant(octants[c].grid) == octants[c].octant, "octant of (%d, %d, %d)",
              (int)octants[c].grid[0], (int)octants[c].grid[1], (int)octants[c].grid[2]);

    /* 1.5 * 2^(4 - 1) = 12. The 2^40 case goes beyond what a 32-bit shift could hold. */
    check(aceops_level_edge(1.5, 4, 4) == 1.5 && aceops_level_edge(1.5, 4, 1) == 12 &&
              aceops_level_edge(1.5, 4, 5) == 0 && aceops_level_edge(1, 40, 0) == ldexp(1, 40),
          "level edge: box_edge x 2^(finest - l), 0 below the finest level");
}

/* ---- against what the library stored ---------------------------------- */

/* Every offset of an offset level: the slice at its number holds G and its
 * gradient at that offset times the level edge, and the numbers run through
 * 1..V once each. */
static void offset_numbers_against_slices(void) {
    for (int32_t width = 0; width <= 2; ++width) {
        build_tree(width);
        AceOperators ops;
        /* Order 1 has four terms, which off_green needs for its second indices 1..4. Root level
           -10 with a blank method makes level 2 enumerate offsets rather than pairs. */
        set_up(&ops, 2, 2, 1, -10, "          ");
        const ArrayDescriptor3 *op = block(&ops.translations, 2);
        /* w is the largest coordinate an interaction offset can have: children of parents width
           apart are at most 2 width + 1 apart. */
        const int32_t count = aceops_offset_count(width), w = 2 * width + 1;
        check(op->dim[2].lower == 1 && op->dim[2].extent == count,
              "near width %d: translations(2) has the offset count as its third extent",
              (int)width);
        /* One more than the count, because offset numbers start at 1 and index the array directly. */
        char *seen = calloc((size_t)count + 1, 1);
        double worst = 0;
        int numbered = 0, near_unnumbered = 1;
        /* Goes one step past w on both sides, so offsets just outside the range are asked for as
           well and must give 0. */
        for (int32_t z = -w - 1; z <= w + 1; ++z)
            for (int32_t y = -w - 1; y <= w + 1; ++y)
                for (int32_t x = -w - 1; x <= w + 1; ++x) {
                    const int32_t v = aceops_offset_number(x, y, z, width);
                    const int32_t d[3] = {x, y, z}, zero[3] = {0, 0, 0};
                    const int outside = abs(x) > w || abs(y) > w || abs(z) > w;
                    if (outside || aceops_are_near(d, zero, width)) {
                        near_unnumbered &= v == 0;
                        continue;
                    }
                    /* The range test comes first and keeps seen[v] within the array. A number out
                       of range or given twice is not counted, so numbered falls short of count and
                       the check after the loops fails. */
                    if (v < 1 || v > count || seen[v]) continue;
                    seen[v] = 1;
                    ++numbered;
                    /* Level 2 is one level above the finest, so its edge is 2 and offset (0, 0, 2)
                       lies at (0, 0, 4). */
                    const double e = aceops_level_edge(geometry.box_edge, FINEST, 2);
                    const double r[3] = {x * e, y * e, z * e};
                    const double off = off_green(op, v, r);
                    if (!(off <= worst)) worst = off;
                }
        free(seen);
        check(numbered == count, "near width %d: %d offsets numbered 1..%d once each", (int)width,
              numbered, (int)count);
        check(near_unnumbered, "near width %d: near and outside offsets have no number",
              (int)width);
        check(worst < 1e-6, "near width %d: slice v holds G at offset v (worst %.1e)", (int)width,
              worst);
        /* Returns the blocks before the next pass rebuilds the shared tree. */
        ACE_ALGORITHM_3_1(&tree, &ops);
    }
}

/* The pairs of a full level against counts made by brute force elsewhere
 * (docs/method.md gives 3,096 for near width 1), and every pair's grid
 * offset an interaction offset. */
static void pair_rule_against_offsets(void) {
    /* Level 2 has 64 boxes, so 4096 ordered pairs. At width 0 only children of one parent pair up:
       8 * 8 * 7 = 448. At widths 1 and 2 the parents on level 1 are all near, so just the near
       pairs drop out: 4096 - 10^3 = 3096 and 4096 - 14^3 = 1352. */
    static const int32_t level_2_pairs[3] = {448, 3096, 1352};
    for (int32_t width = 0; width <= 2; ++width) {
        build_tree(width);
        check(last_pair[2] - first_pair[2] + 1 == level_2_pairs[width],
              "near width %d: %d pairs on level 2 of a full tree", (int)width,
              (int)level_2_pairs[width]);
        int numbered = 1;
        /* The pairs of level 3 follow those of level 2 directly, so one range covers both. */
        for (int32_t j = first_pair[2]; j <= last_pair[3]; ++j) {
            int32_t a[3], b[3];
            box_grid(pair_boxes[0][j - 1], a);
            box_grid(pair_boxes[1][j - 1], b);
            numbered &= aceops_translation_index(0, j, a, b, width) != 0;
        }
        check(numbered, "near width %d: every pair's offset has an offset number", (int)width);
    }
}

/* Which levels list pairs: the third extent and lower bound of every level's
 * block, for root levels and method texts. */
static void pair_list_levels_against_blocks(void) {
    build_tree(1);
    static const struct {
        int32_t root_level;
        const char *method;
    } cases[] = {{0, "          "},   {1, "          "},   {-10, "TRELK     "},
                 {-10, "trelk     "}, {-10, " TRELK    "}, {0, "TRELK     "},
                 {1, "TRELK     "},   {-10, "          "}, {INT32_MAX, "          "}};
    for (size_t c = 0; c < sizeof cases / sizeof *cases; ++c) {
        AceOperators ops;
        /* Order 0 keeps the blocks small; only the bounds of the third index are read here. */
        set_up(&ops, 2, 3, 0, cases[c].root_level, cases[c].method);
        for (int32_t l = 2; l <= 3; ++l) {
            const int list = aceops_is_pair_list_level(l, cases[c].root_level, 2, cases[c].method);
            const ArrayDescriptor3 *op = block(&ops.translations, l);
            /* A pair-list block is indexed by the pair number in the whole list, not within its
               level: level 3 starts at 3097, after the 3096 pairs of level 2. An offset block
               starts at 1 whatever the pairs are. */
            check(op->dim[2].extent ==
                          aceops_translation_count(list, 1, first_pair[l], last_pair[l]) &&
                      op->dim[2].lower == (list ? first_pair[l] : 1),
                  "root level %d, method '%.10s': level %d %s", (int)cases[c].root_level,
                  cases[c].method, (int)l, list ? "lists its pairs" : "enumerates offsets");
        }
        ACE_ALGORITHM_3_1(&tree, &ops);
    }
}

/* A pair's slice by its pair number on a pair-list level and by its offset
 * number on an offset level: the same vector, so bit for bit the same
 * entries, and G at receiving minus partner. */
static void translation_index_on_both_kinds(void) {
    build_tree(1);
    AceOperators by_pair, by_offset;
    /* Both records come from the same tree and differ only in the root level set_up writes: 0
       lists the pairs, -10 enumerates offsets. */
    set_up(&by_pair, 2, 2, 1, 0, "          ");
    set_up(&by_offset, 2, 2, 1, -10, "          ");
    const ArrayDescriptor3 *listed = block(&by_pair.translations, 2),
                           *numbered = block(&by_offset.translations, 2);
    const double e = aceops_level_edge(1, FINEST, 2);
    int same = 1;
    double worst = 0;
    for (int32_t j = first_pair[2]; j <= last_pair[2]; ++j) {
        int32_t a[3], b[3];
        box_grid(pair_boxes[0][j - 1], a);
        box_grid(pair_boxes[1][j - 1], b);
        const int32_t t = aceops_translation_index(1, j, a, b, 1);
        const int32_t v = aceops_translation_index(0, j, a, b, 1);
        /* Covers the full 4 by 4 slice of order 1, with exact equality and no tolerance. */
        for (int m = 1; m <= 4; ++m)
            for (int i = 1; i <= 4; ++i) same &= entry(listed, i, m, t) == entry(numbered, i, m, v);
        /* The sign counts: swapping a and b would leave G unchanged, as it depends on distance
           alone, but negate its gradient. */
        const double r[3] = {(a[0] - b[0]) * e, (a[1] - b[1]) * e, (a[2] - b[2]) * e};
        const double off = off_green(listed, t, r);
        if (!(off <= worst)) worst = off;
    }
    check(same, "a pair's slice by pair number equals the slice by offset number");
    check(worst < 1e-6, "the slice of a pair holds G at receiving minus partner (worst %.1e)",
          worst);
    ACE_ALGORITHM_3_1(&tree, &by_pair);
    ACE_ALGORITHM_3_1(&tree, &by_offset);
}

/* op(i, m, t) = D(alpha + beta) w(beta) and op(pos(alpha + beta), 1, t) =
 * D(alpha + beta): the packed order, its inverse and the multinomial weight
 * as the stored entries use them, wherever |alpha| + |beta| <= P. */
static void packed_order_against_entries(void) {
    build_tree(1);
    enum { ORDER = 4 };
    AceOperators ops;
    set_up(&ops, 3, 3, ORDER, -10, "          ");
    check(ops.term_count == aceops_term_count(ORDER), "the term count the set-up wrote");
    const ArrayDescriptor3 *op = block(&ops.translations, 3);
    const int32_t offsets[][3] = {{2, -1, 1}, {-3, 0, 2}, {0, 3, -3}};
    for (size_t c = 0; c < sizeof offsets / sizeof *offsets; ++c) {
        const int32_t *d = offsets[c];
        const int32_t t = aceops_offset_number(d[0], d[1], d[2], 1);
        double worst = 0;
        int pairs = 0;
        for (int32_t i = 1; i <= ops.term_count; ++i)
            for (int32_t m = 1; m <= ops.term_count; ++m) {
                int32_t a[3], b[3];
                aceops_multi_index(i, a);
                aceops_multi_index(m, b);
                /* Beyond the order, alpha + beta has no row in the block, so the entry could not
                   be compared with its first column. */
                if (a[0] + a[1] + a[2] + b[0] + b[1] + b[2] > ORDER) continue;
                /* Column 1 has beta = 0 and weight 1, so it holds the plain derivative. For alpha
                   = (1, 0, 0) and beta = (1, 1, 0), which are i = 4 and m = 9, the sum (2, 1, 0)
                   is at position 19 and the weight is 2: op(4, 9, t) = 2 op(19, 1, t). */
                const double complex derivative =
                    entry(op, aceops_packed_position(a[0] + b[0], a[1] + b[1], a[2] + b[2]), 1, t);
                const double complex expected = derivative * aceops_multinomial(b[0], b[1], b[2]);
                const double off = cabs(entry(op, i, m, t) - expected) / cabs(expected);
                if (!(off <= worst)) worst = off;
                ++pairs;
            }
        /* 210 is the number of six exponents with a sum of at most 4, C(10, 6), so the check also
           fails if the loops skip or repeat entries. */
        check(pairs == 210 && worst < 1e-6,
              "offset (%d, %d, %d): %d entries op(i, m) = op(pos(alpha + beta), 1) w(beta) "
              "(worst %.1e)",
              (int)d[0], (int)d[1], (int)d[2], pairs, worst);
    }
    ACE_ALGORITHM_3_1(&tree, &ops);
    /* -1 and 1001 are outside the range of orders, and the set-up must then write a term count of
       0. ops can be used again because it is released in each pass. */
    static const int32_t orders[] = {-1, 0, 2, 1001};
    for (size_t c = 0; c < sizeof orders / sizeof *orders; ++c) {
        set_up(&ops, 3, 3, orders[c], -10, "          ");
        check(ops.term_count == aceops_term_count(orders[c]), "P = %d: the term count written",
              (int)orders[c]);
        ACE_ALGORITHM_3_1(&tree, &ops);
    }
}

/* The shift of a child of octant o holds its offset from the parent's
 * centre: upward op(pos(x), 1, o) = -R_o,x, downward op(1, pos(x), o) =
 * R_o,x, with the octant and the centres from the header's rules. */
static void octants_against_shifts(void) {
    build_tree(1);
    AceOperators ops;
    set_up(&ops, 2, 3, 1, -10, "          ");
    /* The block of level 2, the parents' level, holds the shifts to and from their children on
       level 3. */
    const ArrayDescriptor3 *up = block(&ops.upward_shifts, 2),
                           *down = block(&ops.downward_shifts, 2);
    int holds = 1;
    for (int32_t c = first_box[3]; c <= last_box[3]; ++c) {
        int32_t g[3], pg[3];
        box_grid(c, g);
        box_grid(parent_of[c - 1], pg);
        const int32_t o = aceops_octant(g);
        const double child = aceops_level_edge(1, FINEST, 3),
                     parent = aceops_level_edge(1, FINEST, 2);
        for (int a = 0; a < 3; ++a) {
            /* Centres lie half an edge into the box. With edges 1 and 2, a child at 5 under a
               parent at 2 gives 5.5 - 5 = 0.5 and its neighbour at 4 gives -0.5. These are exact
               in binary, so the entries are compared with ==. */
            const double offset = (g[a] + 0.5) * child - (pg[a] + 0.5) * parent;
            const int32_t position = 4 - a; /* x, y, z at positions 4, 3, 2 */
            holds &= entry(up, position, 1, o) == -offset && entry(down, 1, position, o) == offset;
        }
    }
    check(holds, "every child's shift slice, by its octant, holds its offset from the parent");
    ACE_ALGORITHM_3_1(&tree, &ops);
}

/* Regular directions against unit_r at their nodes; the pole entries are
 * no nodes. */
static void direction_nodes_against_frames(void) {
    enum { THETA = 3, PHI = 5, DIRECTIONS = THETA * PHI };
    build_tree(1);
    static double theta[THETA], phi[PHI];
    static int32_t directions[FINEST + 1], no_flag[BOXES];
    /* Midpoints of three equal parts of 0..pi, so no node falls on a pole; phi starts at 0.1
       rather than on an axis. */
    for (int i = 0; i < THETA; ++i) theta[i] = pi * (i + 0.5) / THETA;
    for (int j = 0; j < PHI; ++j) phi[j] = 2 * pi * j / PHI + 0.1;
    /* Directions are counted by level and only level 2, the one named in fmm_level, has any; the
       other entries stay 0. */
    directions[2] = DIRECTIONS;
    LevelTable level;
    memset(&level, 0, sizeof level);
    level.fmm_level = 2;
    level.enabled = 1;
    level.theta_count = THETA;
    level.phi_count = PHI;
    vector(&level.theta, theta, THETA, 1);
    /* vector() assumes 4-byte elements, so both sizes are set to 8 for doubles after the call,
       which would otherwise overwrite them. */
    level.theta.element_length = level.theta.dim[0].stride = 8;
    vector(&level.phi, phi, PHI, 1);
    level.phi.element_length = level.phi.dim[0].stride = 8;
    vector(&level.direction_count, directions, FINEST + 1, 0);
    vector(&level.wave_flag_1, no_flag, BOXES, 1);
    vector(&level.wave_flag_2, no_flag, BOXES, 1);
    vector(&level.wave_flag_3, no_flag, BOXES, 1);
    vector(&level.wave_flag_4, no_flag, BOXES, 1);
    FmmSettings settings;
    memset(&settings, 0, sizeof settings);
    settings.enabled = 1;
    settings.order = 1;
    settings.term_count = aceops_term_count(1);
    FmmOperators fmm;
    memset(&fmm, 0, sizeof fmm);
    FMM_ACE_ALGORITHM_1(&k, &geometry, &tree, &level, &settings, &fmm);
    const ArrayDescriptor2 *u = &fmm.unit_r;
    double worst = 0;
    int poles = 1, regular = 0;
    /* Runs over the 15 regular directions and the pole entries -1, 0, 16 and 17 around them. */
    for (int32_t d = -1; d <= DIRECTIONS + 2; ++d) {
        int32_t node[2];
        const float *r[3];
        for (int a = 0; a < 3; ++a)
            r[a] =
                (const float *)((const char *)u->base + (d - u->dim[0].lower) * u->dim[0].stride +
                                (a + 1 - u->dim[1].lower) * u->dim[1].stride);
        /* An entry without a node must lie outside 1..15 and point straight along z, up or down. */
        if (!aceops_direction_node(d, THETA, PHI, node)) {
            poles &= (d <= 0 || d > DIRECTIONS) && fabs(*r[2]) == 1;
            continue;
        }
        ++regular;
        /* Node indices count from 1 and phi runs fastest: direction 7 is (2 - 1) * 5 + 2, so theta
           2 and phi 2. */
        const double t = theta[node[0] - 1], p = phi[node[1] - 1];
        const double exact[3] = {sin(t) * cos(p), sin(t) * sin(p), cos(t)};
        for (int a = 0; a < 3; ++a)
            if (!(fabs(*r[a] - exact[a]) <= worst)) worst = fabs(*r[a] - exact[a]);
    }
    int32_t node[2];
    check(
        regular == DIRECTIONS && poles && !aceops_direction_node(DIRECTIONS + 3, THETA, PHI, node),
        "directions 1..%d have nodes, the four pole entries none", (int)DIRECTIONS);
    check(worst < 1e-6,
          "unit_r of direction (i - 1) phi_count + j is at theta_i, phi_j (worst %.1e)", worst);
    FMM_ACE_ALGORITHM_3(&tree, &level, &settings, &fmm);
}

/* The tests share the static tree and build it anew, so they run one after another. */
int main(void) {
    documented_numbers();
    offset_numbers_against_slices();
    pair_rule_against_offsets();
    pair_list_levels_against_blocks();
    translation_index_on_both_kinds();
    packed_order_against_entries();
    octants_against_shifts();
    direction_nodes_against_frames();
    /* Has to come last: it holds only once every test has released its operators. */
    check(aceops_hostrt_live_blocks() == 0, "every block returned");
    printf("%d passed, %d failed\n", passed, failed);
    return failed != 0;
}
