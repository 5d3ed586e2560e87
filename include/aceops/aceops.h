/*
 * aceops: operators of the accelerated Cartesian expansion (ACE) and of the
 * FMM-ACE plane-wave hybrid for G(R) = exp(-jkr) / (4 pi r).
 *
 * Every record below is laid out byte for byte as the Fortran host declares
 * it. Byte ranges the library never touches are host-owned padding
 * (host_bytes_<offset>). Conventions:
 *   - all integers are little-endian int32, logicals int32 (nonzero = true);
 *   - array components are Fortran-style descriptors: element (i_1..i_rank)
 *     lies at base + sum (i_d - lower_d) * stride_d, strides in bytes;
 *   - arrays the library allocates are contiguous, first index fastest.
 * Every field of every record, with its bounds, units and writer, and the
 * layout of every operator: docs/records.md. The run-time calls of each
 * entry point, and the files that change with this header:
 * docs/protocol.md.
 */
#ifndef ACEOPS_ACEOPS_H
#define ACEOPS_ACEOPS_H

/* This header's version, that of the library built from the same sources. */
#define ACEOPS_VERSION_MAJOR 0
#define ACEOPS_VERSION_MINOR 1
#define ACEOPS_VERSION_PATCH 0

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ACEOPS_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#define ACEOPS_NOEXCEPT noexcept
extern "C" {
#else
#define ACEOPS_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#define ACEOPS_NOEXCEPT
#endif

#if defined(_WIN32)
#if defined(ACEOPS_BUILDING_LIBRARY)
#define ACEOPS_API __declspec(dllexport)
#else
#define ACEOPS_API __declspec(dllimport)
#endif
#else
#define ACEOPS_API __attribute__((visibility("default")))
#endif

/* ---- Array descriptors -------------------------------------------------- */

/* Bits of the descriptor flags word that callers may want to test. */
#define ACEOPS_FLAG_ALLOCATED 0x1u

typedef struct ArrayDimension {
    int64_t extent; /* number of index values, never negative */
    int64_t stride; /* bytes between neighbouring elements */
    int64_t lower;  /* first index value */
} ArrayDimension;

#define ACEOPS_DESCRIPTOR_HEADER                                        \
    void *base;             /* element at the lower bounds; 0 = none */ \
    int64_t element_length; /* bytes per element */                     \
    int64_t offset;         /* written as 0, never read */              \
    uint64_t flags;         /* state bits */                            \
    int64_t rank;                                                       \
    int64_t reserved

typedef struct ArrayDescriptor1 {
    ACEOPS_DESCRIPTOR_HEADER;
    ArrayDimension dim[1];
} ArrayDescriptor1;

typedef struct ArrayDescriptor2 {
    ACEOPS_DESCRIPTOR_HEADER;
    ArrayDimension dim[2];
} ArrayDescriptor2;

typedef struct ArrayDescriptor3 {
    ACEOPS_DESCRIPTOR_HEADER;
    ArrayDimension dim[3];
} ArrayDescriptor3;

#undef ACEOPS_DESCRIPTOR_HEADER

/* ---- Input records (read only) ---------------------------------------- */

/* Box size and grid positions of the tree. */
typedef struct TreeGeometry {
    unsigned char host_bytes_0[48];
    double box_edge; /* edge of a box at finest_level */
    unsigned char host_bytes_56[4];
    int32_t finest_level;
    unsigned char host_bytes_64[344];
    ArrayDescriptor2 box_coordinates; /* (row, axis) int32 grid position */
    unsigned char host_bytes_504[360];
    int32_t near_width; /* near when within this many grid steps on every axis */
    unsigned char host_bytes_868[4];
} TreeGeometry;

/* The tree record: boxes per level, children, items, interaction pairs. */
typedef struct BoxRanges {
    int32_t root_level;
    unsigned char host_bytes_4[12];
    ArrayDescriptor1 first_box;        /* by level */
    ArrayDescriptor1 last_box;         /* by level */
    ArrayDescriptor2 first_descendant; /* (box, level) */
    ArrayDescriptor2 last_descendant;  /* (box, level) */
    ArrayDescriptor1 coordinate_row;   /* by box */
    ArrayDescriptor1 first_item_a;     /* by box */
    ArrayDescriptor1 last_item_a;      /* by box */
    ArrayDescriptor1 first_item_b;     /* by box */
    ArrayDescriptor1 last_item_b;      /* by box */
    unsigned char host_bytes_712[256];
    ArrayDescriptor2 pair_boxes; /* (pair, 1 = receiving | 2 = partner) */
    ArrayDescriptor1 first_pair; /* by level */
    ArrayDescriptor1 last_pair;  /* by level */
} BoxRanges;

/* The one level that the hybrid turns into plane waves. */
typedef struct LevelTable {
    unsigned char host_bytes_0[4];
    int32_t fmm_level;
    int32_t enabled;
    unsigned char host_bytes_12[8];
    int32_t theta_count;
    ArrayDescriptor1 theta; /* real*8, radians from +z */
    int32_t phi_count;
    unsigned char host_bytes_100[4];
    ArrayDescriptor1 phi;             /* real*8, radians from +x towards +y */
    ArrayDescriptor1 direction_count; /* int32 by level */
    unsigned char host_bytes_248[960];
    ArrayDescriptor1 wave_flag_1; /* int32 by box; exactly 1 = store */
    ArrayDescriptor1 wave_flag_2;
    ArrayDescriptor1 wave_flag_3;
    ArrayDescriptor1 wave_flag_4;
} LevelTable;

/* Settings of the hybrid; same offsets as in AceOperators. */
typedef struct FmmSettings {
    unsigned char host_bytes_0[8];
    int32_t enabled;
    int32_t order;      /* P */
    int32_t term_count; /* (P+1)(P+2)(P+3)/6, supplied by the host */
} FmmSettings;

/* ---- Operator records (written by set-up, freed by release) ----------- */

/* One operator block: op(term, term, translation | octant), complex*8. */
typedef struct OperatorBlock {
    ArrayDescriptor3 op;
} OperatorBlock;

/* One box's expansion store: three complex*8 vectors over 1..term_count. */
typedef struct BoxExpansion {
    ArrayDescriptor1 part1;
    ArrayDescriptor1 part2;
    ArrayDescriptor1 part3;
} BoxExpansion;

typedef struct AceOperators {
    int32_t first_level;
    int32_t last_level;
    int32_t enabled;
    int32_t order;      /* P */
    int32_t term_count; /* written by set-up */
    unsigned char host_bytes_20[4];
    ArrayDescriptor1 translations; /* OperatorBlock by level */
    unsigned char host_bytes_96[864];
    ArrayDescriptor1 upward_shifts;   /* OperatorBlock by parent level */
    ArrayDescriptor1 downward_shifts; /* OperatorBlock by parent level */
    ArrayDescriptor1 outgoing_a;      /* BoxExpansion by box */
    ArrayDescriptor1 incoming_a;
    ArrayDescriptor1 outgoing_b;
    ArrayDescriptor1 incoming_b;
    ArrayDescriptor1 has_outgoing_a; /* int32 by box, 1 = element built */
    ArrayDescriptor1 has_incoming_a;
    ArrayDescriptor1 has_outgoing_b;
    ArrayDescriptor1 has_incoming_b;
} AceOperators;

/* One box's plane-wave store: three complex*8 vectors over directions. */
typedef struct BoxWaves {
    ArrayDescriptor1 part1;
    ArrayDescriptor1 part2;
    ArrayDescriptor1 part3;
} BoxWaves;

typedef struct FmmOperators {
    ArrayDescriptor3 ace_to_wave; /* (direction, position, octant) */
    ArrayDescriptor3 wave_to_ace; /* (position, direction, octant) */
    ArrayDescriptor2 unit_r;      /* (direction, axis) real*4 */
    ArrayDescriptor2 unit_x;
    ArrayDescriptor2 unit_theta;
    ArrayDescriptor2 unit_y;
    ArrayDescriptor2 unit_phi;
    ArrayDescriptor2 unit_z;
    ArrayDescriptor1 waves_1; /* BoxWaves by box of the FMM level */
    ArrayDescriptor1 waves_2;
    ArrayDescriptor1 waves_3;
    ArrayDescriptor1 waves_4;
} FmmOperators;

/* ---- Entry points -------------------------------------------------------
 * All arguments by address; nothing is returned. A record whose enabled
 * switch is 0 makes the call return without any effect. `method` is read as
 * exactly ten characters; "TRELK" followed by five blanks selects the
 * pair-list first level.
 *
 * Environment, read on every call:
 *   ACEOPS_NUM_THREADS  threads a set-up may fill with (else the first number
 *                       of OMP_NUM_THREADS, else every hardware thread; 1 is
 *                       the serial path). Threads are started and joined
 *                       within the call; every run-time call stays on the
 *                       caller's thread, in order; the stored bytes do not
 *                       depend on the count. A host calling from its own
 *                       parallel region sets one of the two.
 *   ACEOPS_CHECK        1: check every guarantee the host owes before anything
 *                       is allocated, and make a stored non-finite value
 *                       fatal (exit status 65); only: the same checks, then
 *                       return without any effect (records that pass leave
 *                       the process running); 0: say nothing of stored
 *                       non-finite values. Unset: they are said in one line.
 * One record must not be used by two calls at once; different records may.
 */
ACEOPS_API void ACE_ALGORITHM_1(const double *k, const TreeGeometry *geometry,
                                const BoxRanges *tree, AceOperators *ops,
                                const char *method) ACEOPS_NOEXCEPT;
ACEOPS_API void ACE_ALGORITHM_3_1(const BoxRanges *tree, AceOperators *ops) ACEOPS_NOEXCEPT;
ACEOPS_API void FMM_ACE_ALGORITHM_1(const double *k, const TreeGeometry *geometry,
                                    const BoxRanges *tree, const LevelTable *level,
                                    const FmmSettings *settings, FmmOperators *ops) ACEOPS_NOEXCEPT;
ACEOPS_API void FMM_ACE_ALGORITHM_3(const BoxRanges *tree, const LevelTable *level,
                                    const FmmSettings *settings, FmmOperators *ops) ACEOPS_NOEXCEPT;

/* ---- Bookkeeping every host needs ----------------------------------------
 * The rules by which the library lays out and numbers what it stores, as
 * functions a host calls instead of writing them again. They are static
 * inline: nothing here is exported, and none of them calls the library.
 * Numbers are those of the records: positions, offset numbers and pair
 * numbers from 1, grid positions as the host gives them. What each rule
 * means: docs/records.md ("The packed term order", "Translations",
 * "Shifts", "Directions and the plane-wave tables") and docs/method.md. */

/* The library's limits. Operators are built for every order from 0 to
 * ACEOPS_LARGEST_ORDER; above it (and below 0) ACE_ALGORITHM_1 builds them
 * empty and writes a term count of 0. Their accuracy is verified up to
 * ACEOPS_LARGEST_VERIFIED_ORDER only: the translations of order P take the
 * derivatives of G up to order 2P, verified up to
 * ACEOPS_LARGEST_DERIVATIVE_ORDER. Checked mode (ACEOPS_CHECK) refuses an
 * ACE order above it. */
#define ACEOPS_LARGEST_ORDER 1000
#define ACEOPS_LARGEST_VERIFIED_ORDER 15
#define ACEOPS_LARGEST_DERIVATIVE_ORDER 30
ACEOPS_STATIC_ASSERT(2 * ACEOPS_LARGEST_VERIFIED_ORDER == ACEOPS_LARGEST_DERIVATIVE_ORDER,
                     "translations of order P take derivatives up to 2P");

/* The most levels a level may lie above finest_level: the level edge
 * box_edge x 2^(finest_level - l) takes its power of two as a 32-bit integer,
 * exact up to 2^30. Checked mode refuses a level range spanning more. */
#define ACEOPS_LARGEST_LEVEL_SPAN 30

/* The largest near width whose interaction offsets fit int32 numbers. */
#define ACEOPS_WIDEST_NEAR 336

/* The term count T(P) = (P+1)(P+2)(P+3)/6 that ACE_ALGORITHM_1 writes into
 * term_count, and that FmmSettings.term_count must hold: the number of
 * multi-indices of orders 0..P; 0 for P < 0 or P > ACEOPS_LARGEST_ORDER. */
static inline int32_t aceops_term_count(int32_t order) {
    if (order < 0 || order > ACEOPS_LARGEST_ORDER) return 0;
    return (order + 1) * (order + 2) * (order + 3) / 6;
}

/* The packed position of the multi-index (ax, ay, az), from 1: orders
 * ascend, ax slowest within an order, then ay. 0 when an exponent is
 * negative or the position would not fit int32. */
static inline int32_t aceops_packed_position(int32_t ax, int32_t ay, int32_t az) {
    if (ax < 0 || ay < 0 || az < 0) return 0;
    const int64_t n = (int64_t)ax + ay + az;
    const int64_t position =
        n * (n + 1) * (n + 2) / 6 + ax * (n + 1) - (int64_t)ax * (ax - 1) / 2 + ay + 1;
    return position > INT32_MAX ? 0 : (int32_t)position;
}

/* The multi-index at packed position `position` (from 1) into alpha[0..2]
 * = (ax, ay, az); 1 when done, 0 (alpha all 0) for a position below 1. */
static inline int aceops_multi_index(int32_t position, int32_t alpha[3]) {
    alpha[0] = alpha[1] = alpha[2] = 0;
    if (position < 1) return 0;
    int64_t n = 0, before = 0; /* before = T(n - 1), the positions of lower orders */
    while (before + (n + 1) * (n + 2) / 2 < position) {
        before += (n + 1) * (n + 2) / 2;
        ++n;
    }
    int64_t rest = position - before - 1, ax = 0; /* 0-based within the order */
    while (rest > n - ax) {
        rest -= n - ax + 1;
        ++ax;
    }
    alpha[0] = (int32_t)ax;
    alpha[1] = (int32_t)rest;
    alpha[2] = (int32_t)(n - ax - rest);
    return 1;
}

/* |alpha|! / (ax! ay! az!), the multinomial coefficient of a multi-index:
 * the factor that turns the ACE coefficients M_alpha (normalised by
 * |alpha|!) into the coefficients the plane-wave tables expect,
 * M_alpha |alpha|!/alpha!, and the weight of the second index of a
 * translation entry. Exact while it is below 2^53 (every order up to 30);
 * 0 when an exponent is negative. */
static inline double aceops_multinomial(int32_t ax, int32_t ay, int32_t az) {
    if (ax < 0 || ay < 0 || az < 0) return 0;
    double value = 1; /* C(ax + ay, ay) C(ax + ay + az, az), each exact step by step */
    for (int32_t i = 1; i <= ay; ++i) value = value * (ax + i) / i;
    for (int32_t i = 1; i <= az; ++i) value = value * ((double)ax + ay + i) / i;
    return value;
}

/* The number of interaction offsets of an offset level at near width M,
 * (4M+3)^3 - (2M+1)^3 (26 for M = 0, 316 for 1, 1206 for 2); 0 for a width
 * outside 0..ACEOPS_WIDEST_NEAR. */
static inline int32_t aceops_offset_count(int32_t near_width) {
    if (near_width < 0 || near_width > ACEOPS_WIDEST_NEAR) return 0;
    const int64_t s = 4 * (int64_t)near_width + 3, a = 2 * (int64_t)near_width + 1;
    return (int32_t)(s * s * s - a * a * a);
}

/* The offset number of the grid offset (x, y, z) at near width M: the third
 * index of its slice in translations(l)%op of an offset level. Offsets run
 * over -(2M+1)..2M+1 on every axis, z slowest, x fastest, skipping the near
 * triples (every component within -M..M). 0 for a near triple, an offset
 * out of that range, or a width outside 0..ACEOPS_WIDEST_NEAR. */
static inline int32_t aceops_offset_number(int32_t x, int32_t y, int32_t z, int32_t near_width) {
    if (near_width < 0 || near_width > ACEOPS_WIDEST_NEAR) return 0;
    const int64_t m = near_width, w = 2 * m + 1, s = 4 * m + 3, a = 2 * m + 1;
    const int64_t d[3] = {x, y, z};
    int near = 1;
    for (int axis = 0; axis < 3; ++axis) {
        if (d[axis] < -w || d[axis] > w) return 0;
        if (d[axis] < -m || d[axis] > m) near = 0;
    }
    if (near) return 0;
    /* The cube index, less the near triples that come before it. */
    int64_t before = 0;
    if (d[2] > m) {
        before = a * a * a;
    } else if (d[2] >= -m) {
        before = (d[2] + m) * a * a;
        if (d[1] > m) {
            before += a * a;
        } else if (d[1] >= -m) {
            const int64_t row = d[0] + m;
            before += (d[1] + m) * a + (row < 0 ? 0 : row > a ? a : row);
        }
    }
    return (int32_t)((d[2] + w) * s * s + (d[1] + w) * s + (d[0] + w) + 1 - before);
}

/* The method text that makes ACE_ALGORITHM_1's first level a pair-list
 * level: exactly "TRELK" in upper case and five blanks. Reads ten bytes. */
static inline int aceops_method_is_keyword(const char *method) {
    static const char keyword[10] = {'T', 'R', 'E', 'L', 'K', ' ', ' ', ' ', ' ', ' '};
    for (int i = 0; i < 10; ++i)
        if (method[i] != keyword[i]) return 0;
    return 1;
}

/* Whether level l of an ACE set-up lists its pairs (its translations are
 * indexed by pair number) rather than enumerating offsets: l is
 * root_level + 2, or l is first_level and the method (the ten characters
 * given to ACE_ALGORITHM_1) is the keyword. */
static inline int aceops_is_pair_list_level(int32_t level, int32_t root_level, int32_t first_level,
                                            const char *method) {
    return (int64_t)level == (int64_t)root_level + 2 ||
           (level == first_level && aceops_method_is_keyword(method));
}

/* The number of translations (the third extent of translations(l)%op) of a
 * level: its pairs first_pair(l)..last_pair(l) on a pair-list level (0 when
 * last < first), aceops_offset_count(near_width) on an offset level. */
static inline int32_t aceops_translation_count(int pair_list, int32_t near_width,
                                               int32_t first_pair, int32_t last_pair) {
    if (!pair_list) return aceops_offset_count(near_width);
    const int64_t count = (int64_t)last_pair - first_pair + 1;
    return count < 0 ? 0 : count > INT32_MAX ? INT32_MAX : (int32_t)count;
}

/* Whether two boxes of one level are near neighbours: their grid positions
 * differ by at most near_width along every axis. */
static inline int aceops_are_near(const int32_t a[3], const int32_t b[3], int32_t near_width) {
    for (int axis = 0; axis < 3; ++axis) {
        const int64_t d = (int64_t)a[axis] - b[axis];
        if (d > near_width || -d > near_width) return 0;
    }
    return 1;
}

/* The grid position of a box's parent along one axis: half of it, rounded
 * down. */
static inline int32_t aceops_parent_position(int32_t position) {
    return (int32_t)(position >= 0 ? position / 2 : -((-(int64_t)position + 1) / 2));
}

/* The pair rule: two boxes of one level interact at that level (the host
 * lists them as a pair, once from each side) when their parents are near
 * neighbours but they are not. */
static inline int aceops_is_pair(const int32_t a[3], const int32_t b[3], int32_t near_width) {
    const int32_t pa[3] = {aceops_parent_position(a[0]), aceops_parent_position(a[1]),
                           aceops_parent_position(a[2])};
    const int32_t pb[3] = {aceops_parent_position(b[0]), aceops_parent_position(b[1]),
                           aceops_parent_position(b[2])};
    return !aceops_are_near(a, b, near_width) && aceops_are_near(pa, pb, near_width);
}

/* The third index of translations(l)%op for pair j of level l, whose
 * receiving box lies at grid position `receiving` and its partner at
 * `partner`: j on a pair-list level, the offset number of receiving minus
 * partner on an offset level (0 when that is no interaction offset). */
static inline int32_t aceops_translation_index(int pair_list, int32_t pair,
                                               const int32_t receiving[3], const int32_t partner[3],
                                               int32_t near_width) {
    if (pair_list) return pair;
    int32_t d[3];
    for (int axis = 0; axis < 3; ++axis) {
        const int64_t difference = (int64_t)receiving[axis] - partner[axis];
        if (difference < INT32_MIN || difference > INT32_MAX) return 0;
        d[axis] = (int32_t)difference;
    }
    return aceops_offset_number(d[0], d[1], d[2], near_width);
}

/* The octant o = o_x + 2 o_y + 4 o_z of a box within its parent, from its
 * grid position (bit 1 on the positive side): the third index of
 * upward_shifts(l)%op and downward_shifts(l)%op, and of the plane-wave
 * tables. */
static inline int32_t aceops_octant(const int32_t grid[3]) {
    return (int32_t)(((uint32_t)grid[0] & 1u) | ((uint32_t)grid[1] & 1u) << 1 |
                     ((uint32_t)grid[2] & 1u) << 2);
}

/* The edge of a box of level l, box_edge x 2^(finest_level - l), as the
 * library forms it: 0 for a level finer than finest_level. */
static inline double aceops_level_edge(double box_edge, int32_t finest_level, int32_t level) {
    const int64_t steps = (int64_t)finest_level - level;
    if (steps < 0) return 0;
    double edge = box_edge;
    for (int64_t i = 0; i < steps && i < 2100; ++i) edge *= 2;
    return edge;
}

/* The polar node i (1..theta_count) and azimuth j (1..phi_count) of
 * direction d of the FMM level, d = (i - 1) phi_count + j, into node[0..1];
 * 1 for such a direction, 0 (node 0, 0) for the four pole entries
 * d = -1, 0, direction count + 1, + 2, which are no quadrature nodes, and
 * for anything outside -1..direction count + 2. */
static inline int aceops_direction_node(int32_t direction, int32_t theta_count, int32_t phi_count,
                                        int32_t node[2]) {
    node[0] = node[1] = 0;
    if (theta_count < 1 || phi_count < 1) return 0;
    const int64_t count = (int64_t)theta_count * phi_count;
    if (direction < 1 || direction > count) return 0;
    node[0] = (direction - 1) / phi_count + 1;
    node[1] = (direction - 1) % phi_count + 1;
    return 1;
}

/* ---- Layout checks ------------------------------------------------------ */

#define ACEOPS_AT(type, field, at) \
    ACEOPS_STATIC_ASSERT(offsetof(type, field) == (at), #type "." #field " offset")
#define ACEOPS_SIZE(type, size) ACEOPS_STATIC_ASSERT(sizeof(type) == (size), #type " size")

ACEOPS_AT(ArrayDescriptor1, base, 0);
ACEOPS_AT(ArrayDescriptor1, element_length, 8);
ACEOPS_AT(ArrayDescriptor1, offset, 16);
ACEOPS_AT(ArrayDescriptor1, flags, 24);
ACEOPS_AT(ArrayDescriptor1, rank, 32);
ACEOPS_AT(ArrayDescriptor1, reserved, 40);
ACEOPS_AT(ArrayDescriptor1, dim, 48);
ACEOPS_AT(ArrayDescriptor2, dim, 48);
ACEOPS_AT(ArrayDescriptor3, dim, 48);
ACEOPS_AT(ArrayDimension, extent, 0);
ACEOPS_AT(ArrayDimension, stride, 8);
ACEOPS_AT(ArrayDimension, lower, 16);
ACEOPS_SIZE(ArrayDimension, 24);
ACEOPS_SIZE(ArrayDescriptor1, 72);
ACEOPS_SIZE(ArrayDescriptor2, 96);
ACEOPS_SIZE(ArrayDescriptor3, 120);

ACEOPS_AT(TreeGeometry, box_edge, 48);
ACEOPS_AT(TreeGeometry, finest_level, 60);
ACEOPS_AT(TreeGeometry, box_coordinates, 408);
ACEOPS_AT(TreeGeometry, near_width, 864);

ACEOPS_AT(BoxRanges, root_level, 0);
ACEOPS_AT(BoxRanges, first_box, 16);
ACEOPS_AT(BoxRanges, last_box, 88);
ACEOPS_AT(BoxRanges, first_descendant, 160);
ACEOPS_AT(BoxRanges, last_descendant, 256);
ACEOPS_AT(BoxRanges, coordinate_row, 352);
ACEOPS_AT(BoxRanges, first_item_a, 424);
ACEOPS_AT(BoxRanges, last_item_a, 496);
ACEOPS_AT(BoxRanges, first_item_b, 568);
ACEOPS_AT(BoxRanges, last_item_b, 640);
ACEOPS_AT(BoxRanges, pair_boxes, 968);
ACEOPS_AT(BoxRanges, first_pair, 1064);
ACEOPS_AT(BoxRanges, last_pair, 1136);

ACEOPS_AT(LevelTable, fmm_level, 4);
ACEOPS_AT(LevelTable, enabled, 8);
ACEOPS_AT(LevelTable, theta_count, 20);
ACEOPS_AT(LevelTable, theta, 24);
ACEOPS_AT(LevelTable, phi_count, 96);
ACEOPS_AT(LevelTable, phi, 104);
ACEOPS_AT(LevelTable, direction_count, 176);
ACEOPS_AT(LevelTable, wave_flag_1, 1208);
ACEOPS_AT(LevelTable, wave_flag_2, 1280);
ACEOPS_AT(LevelTable, wave_flag_3, 1352);
ACEOPS_AT(LevelTable, wave_flag_4, 1424);

ACEOPS_AT(FmmSettings, enabled, 8);
ACEOPS_AT(FmmSettings, order, 12);
ACEOPS_AT(FmmSettings, term_count, 16);

ACEOPS_AT(OperatorBlock, op, 0);
ACEOPS_SIZE(OperatorBlock, 120);
ACEOPS_AT(BoxExpansion, part1, 0);
ACEOPS_AT(BoxExpansion, part2, 72);
ACEOPS_AT(BoxExpansion, part3, 144);
ACEOPS_SIZE(BoxExpansion, 216);

ACEOPS_AT(AceOperators, first_level, 0);
ACEOPS_AT(AceOperators, last_level, 4);
ACEOPS_AT(AceOperators, enabled, 8);
ACEOPS_AT(AceOperators, order, 12);
ACEOPS_AT(AceOperators, term_count, 16);
ACEOPS_AT(AceOperators, translations, 24);
ACEOPS_AT(AceOperators, upward_shifts, 960);
ACEOPS_AT(AceOperators, downward_shifts, 1032);
ACEOPS_AT(AceOperators, outgoing_a, 1104);
ACEOPS_AT(AceOperators, incoming_a, 1176);
ACEOPS_AT(AceOperators, outgoing_b, 1248);
ACEOPS_AT(AceOperators, incoming_b, 1320);
ACEOPS_AT(AceOperators, has_outgoing_a, 1392);
ACEOPS_AT(AceOperators, has_incoming_a, 1464);
ACEOPS_AT(AceOperators, has_outgoing_b, 1536);
ACEOPS_AT(AceOperators, has_incoming_b, 1608);
ACEOPS_SIZE(AceOperators, 1680);

ACEOPS_AT(BoxWaves, part1, 0);
ACEOPS_AT(BoxWaves, part2, 72);
ACEOPS_AT(BoxWaves, part3, 144);
ACEOPS_SIZE(BoxWaves, 216);

ACEOPS_AT(FmmOperators, ace_to_wave, 0);
ACEOPS_AT(FmmOperators, wave_to_ace, 120);
ACEOPS_AT(FmmOperators, unit_r, 240);
ACEOPS_AT(FmmOperators, unit_x, 336);
ACEOPS_AT(FmmOperators, unit_theta, 432);
ACEOPS_AT(FmmOperators, unit_y, 528);
ACEOPS_AT(FmmOperators, unit_phi, 624);
ACEOPS_AT(FmmOperators, unit_z, 720);
ACEOPS_AT(FmmOperators, waves_1, 816);
ACEOPS_AT(FmmOperators, waves_2, 888);
ACEOPS_AT(FmmOperators, waves_3, 960);
ACEOPS_AT(FmmOperators, waves_4, 1032);
ACEOPS_SIZE(FmmOperators, 1104);

#undef ACEOPS_AT
#undef ACEOPS_SIZE

#ifdef __cplusplus
}
#endif

#endif /* ACEOPS_ACEOPS_H */
