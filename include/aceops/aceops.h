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
