/* The method as a host runs it: see multilevel_method.h for the steps,
 * docs/method.md for every convention with its formula. Expansions are
 * computed in double precision and kept in the library's per-box stores
 * (single precision), as a host keeps them between passes. */
#include "multilevel_method.h"

#include <complex.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Sums the field q exp(-jkr)/(4 pi r) of point sources at observers over an adaptive octree and
   measures the result against direct summation. method_create sorts the points into boxes, lists
   the interaction pairs and fills the tree record; method_set_up hands that record to the library,
   which builds operators and stores. method_upward then forms the outgoing expansions, method_pack
   and method_unpack exchange them between processes, method_fields evaluates the observers and
   method_compare computes the errors. MethodRun carries the state shared by these steps, and an
   Evaluation inside it lives from method_upward to the end of method_fields. Boxes and pairs count
   from 0 here but from 1 in the library's records. */
static const double pi = 3.14159265358979323846;

typedef double complex Complex;

/* Owns the arrays its pointers refer to; method_destroy frees them. What the library allocates
   inside ops and fmm is released by method_release, which has to run first because it passes the
   tree record and the level table back to the library. */
struct MethodRun {
    MethodOptions o;
    int levels;                /* 0..deepest_level */
    int terms;                 /* T(P) */
    int32_t (*alpha)[3];       /* the multi-index at each position */
    double *factorial;         /* 0..2P + 1 */
    double *inverse_factorial; /* 1/alpha! by position */
    double *normalisation;     /* |alpha|!/alpha! by position */
    /* Lets the two shift operators skip the entries outside beta <= alpha. The positions count
       from 0, so 1 is added before they index a library operator. */
    int le_count, (*le)[2];    /* (position of alpha, position of beta) with beta <= alpha */

    /* Points sorted by box: each box's points are a contiguous range. */
    int source_count, observer_count;
    /* Three coordinates per point. split reorders these arrays in place, so an index into them,
       such as the observer number in a MethodField, is a position in box order and not in the
       caller's order. */
    double *source_x, *observer_x;
    Complex *source_q;

    /* Boxes 0..box_count-1 (box number = index + 1), level by level. */
    int box_count;
    /* Parallel arrays that grow together in split. The children of a box have consecutive indices
       from first_child, and child_count is 0 for a leaf; a child's index is larger than its
       parent's, which the backward passes over the boxes rely on. */
    int *level, *parent, *first_child, *child_count;
    int32_t *grid; /* [3 * box + axis] */
    /* Start and length of a box's range in the sorted points. The range of a box that was split is
       the union of its children's ranges. */
    int *first_source, *source_total, *first_observer, *observer_total;
    /* Holds the box itself at its own level and its ancestors above. Entries below the level of
       the box stay 0 and mean nothing, so a reader must stop at level[box]. */
    int *ancestor; /* [box * levels + l] */
    /* Both ends are inclusive. A level without boxes has last_box = first_box - 1, so that loops
       over it do nothing. */
    int first_box[METHOD_MAX_LEVELS], last_box[METHOD_MAX_LEVELS];

    /* Interaction pairs (index + 1 = pair number), grouped by receiving box. */
    int pair_count, pair_capacity;
    int *receiving, *partner;
    /* Inclusive ends over the whole tree, the same on each process; the run of the part held by
       this process is in r_first_pair and r_last_pair. */
    int first_pair[METHOD_MAX_LEVELS], last_pair[METHOD_MAX_LEVELS];
    int *box_first_pair, *box_pairs;

    /* The host's records and the arrays they describe. */
    int32_t *r_first_box, *r_last_box, *r_first_child, *r_last_child, *r_row, *r_grid;
    int32_t *r_first_a, *r_last_a, *r_first_b, *r_last_b, *r_pairs, *r_first_pair, *r_last_pair;
    TreeGeometry geometry;
    BoxRanges tree;
    AceOperators ops;
    /* Set once the library's set-up has returned and cleared by method_release, so that a second
       release does nothing. */
    int ace_built;

    int hybrid, directions;
    double *theta, *phi, *polar_weight;
    /* One flag per box. The out and in arrays are filled by describe_part; the last one stays zero
       and serves the two wave families that are not used. */
    int32_t *direction_count, *wave_flag_out, *wave_flag_in, *wave_flag_none;
    LevelTable table;
    FmmSettings settings;
    FmmOperators fmm;
    int fmm_built;

    const MethodEntryPoints *library;
    double ace_seconds, fmm_seconds;

    /* The part of the tree this process holds (the whole tree on one). */
    int rank, ranks;
    int *owner;        /* per box: the process that owns it */
    /* One bit per process in 64 bits, so a process number must stay below 64. */
    uint64_t *holders; /* per box: bit r set when process r holds a finest box inside it */
    int *ghost;        /* per box: 1 when this process receives its outgoing expansion */
    struct Evaluation *evaluation; /* between method_upward and method_fields */
};

/* ---- small helpers ------------------------------------------------------ */

/* re + j im, through the two-element representation C gives every complex
 * type (CMPLX is not everywhere). */
static Complex complex_of(double re, double im) {
    /* The two parts are written separately because re + I * im multiplies im by a complex I, and
       an infinite im would then give a NaN real part. */
    Complex z;
    ((double *)&z)[0] = re;
    ((double *)&z)[1] = im;
    return z;
}

/* Gives zeroed memory or ends the process with status 71, so callers do not test the result. A
   count of 0 still asks for one element, which keeps an empty array from looking like a failed
   allocation. */
static void *zeroed(size_t count, size_t size) {
    void *p = calloc(count ? count : 1, size);
    if (!p) {
        fprintf(stderr, "aceops: method: out of memory (%zu x %zu bytes)\n", count, size);
        exit(71);
    }
    return p;
}

/* A multiplicative generator modulo 2^31 - 1 that advances the caller's state. With a state in
   1..2147483646 the product fits easily in 64 bits and the result lies strictly between 0 and 1;
   state 1 becomes 48271 and returns about 0.0000225. A state of 0 would stay 0 for good. */
double method_uniform(uint64_t *state) {
    *state = (48271u * *state) % 2147483647u;
    return (double)*state / 2147483647.0;
}

/* kd is the wavenumber times the box diagonal, and the second term adds a margin that grows with
   its cube root. For kd = 8 the sum is 8 + 1.8 * 2.52 * 2 = 17.07, so the degree is 18; for kd = 1
   it is 6. */
int method_default_wave_degree(double k, double level_edge) {
    const double kd = k * sqrt(3.0) * level_edge;
    return (int)ceil(kd + 1.8 * pow(4.0, 2.0 / 3.0) * cbrt(kd));
}

static double level_edge(const MethodRun *run, int l) {
    return aceops_level_edge(run->o.box_edge, run->o.finest_level, l);
}

/* The root box has a corner at the origin, so a centre lies half an edge past the grid position.
   Position (3, 0, 0) at edge 2 gives (7, 1, 1). */
static void centre(const MethodRun *run, int b, double c[3]) {
    const double e = level_edge(run, run->level[b]);
    for (int a = 0; a < 3; ++a) c[a] = (run->grid[3 * b + a] + 0.5) * e;
}

/* Both boxes must be of the same level, since their grid positions are compared directly. */
static int near(const MethodRun *run, int b, int c) {
    return aceops_are_near(run->grid + 3 * b, run->grid + 3 * c, run->o.near_width);
}

static int octant_of(const MethodRun *run, int b) { return aceops_octant(run->grid + 3 * b); }

/* The reference kernel for the near field, the direct levels and the comparison. At k = 0 it
   becomes the static 1/(4 pi r). The two points must differ, because r divides. */
static Complex green(const double *x, const double *s, double k) {
    const double d[3] = {x[0] - s[0], x[1] - s[1], x[2] - s[2]};
    const double r = sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return cexp(-I * k * r) / (4 * pi * r);
}

/* ---- descriptors ---------------------------------------------------------- */

static void vector(ArrayDescriptor1 *d, void *base, int64_t bytes, int64_t count, int64_t lower) {
    /* Describes a gapless array: the byte stride equals the element size. The memory is referred
       to and not copied, so later writes to the array show through the descriptor. */
    d->base = base;
    d->element_length = bytes;
    d->rank = 1;
    d->dim[0].extent = count;
    d->dim[0].stride = bytes;
    d->dim[0].lower = lower;
}

/* The first index runs fastest, as in Fortran: element (i, j) is base[(i - l1) + n1 * (j - l2)]. A
   C array with the axis running fastest, such as run->grid, therefore has to be transposed before
   it is described here. */
static void table(ArrayDescriptor2 *d, int32_t *base, int64_t n1, int64_t l1, int64_t n2,
                  int64_t l2) {
    d->base = base;
    d->element_length = 4;
    d->rank = 2;
    d->dim[0].extent = n1;
    d->dim[0].stride = 4;
    d->dim[0].lower = l1;
    d->dim[1].extent = n2;
    d->dim[1].stride = 4 * n1;
    d->dim[1].lower = l2;
}

/* Takes an index in the descriptor's own numbering and checks no range; the callers keep it within
   the extent. */
static void *at1(const ArrayDescriptor1 *d, int64_t i) {
    return (char *)d->base + (i - d->dim[0].lower) * d->dim[0].stride;
}

static int32_t flag(const ArrayDescriptor1 *d, int64_t i) { return *(int32_t *)at1(d, i); }

/* Element (i, m, t) of a rank-3 complex*8 array, as two floats. */
static const float *at3(const ArrayDescriptor3 *d, int64_t i, int64_t m, int64_t t) {
    /* Gives the address of one entry. apply_dense, sample_part and parts_of read on from there two
       floats at a time, which requires the entries along the first dimension to be contiguous. */
    return (const float *)((const char *)d->base + (i - d->dim[0].lower) * d->dim[0].stride +
                           (m - d->dim[1].lower) * d->dim[1].stride +
                           (t - d->dim[2].lower) * d->dim[2].stride);
}

/* Part 1 of a store element, as floats; null when the flag says none. */
static float *store(const ArrayDescriptor1 *elements, const ArrayDescriptor1 *flags, int box) {
    /* The flag must be tested before the element is touched, as a box without a store has no part
       1 to read. The box number counts from 1, and the pointer leads into library memory that
       lasts until method_release. */
    if (flag(flags, box) != 1) return NULL;
    const BoxExpansion *e = at1(elements, box);
    return (float *)at1(&e->part1, e->part1.dim[0].lower);
}

/* The same for waves, except that the flags are the host's own array, counted from 0, and not a
   library descriptor. */
static float *wave_store(const ArrayDescriptor1 *elements, const int32_t *flags, int box) {
    if (flags[box - 1] != 1) return NULL;
    const BoxWaves *e = at1(elements, box);
    return (float *)at1(&e->part1, e->part1.dim[0].lower);
}

/* Narrows to single precision, so a value read back by get has lost digits beyond about the
   seventh. */
static void put(float *to, const Complex *from, int n) {
    for (int i = 0; i < n; ++i) {
        to[2 * i] = (float)creal(from[i]);
        to[2 * i + 1] = (float)cimag(from[i]);
    }
}

static void get(Complex *to, const float *from, int n) {
    for (int i = 0; i < n; ++i) to[i] = complex_of(from[2 * i], from[2 * i + 1]);
}

/* out += op(., ., t) in, the operator dense. */
static void apply_dense(const ArrayDescriptor3 *op, int64_t t, const Complex *in, Complex *out,
                        int n) {
    /* Works column by column in plain real arithmetic, which avoids the special handling of
       infinities in C's complex product and lets the inner loop run over contiguous entries.
       Columns with a zero coefficient add nothing and are skipped. */
    double *o = (double *)out;
    for (int m = 0; m < n; ++m) {
        const double cr = creal(in[m]), ci = cimag(in[m]);
        if (cr == 0 && ci == 0) continue;
        const float *e = at3(op, 1, m + 1, t);
        for (int i = 0; i < n; ++i) {
            const double er = e[2 * i], ei = e[2 * i + 1];
            o[2 * i] += er * cr - ei * ci;
            o[2 * i + 1] += er * ci + ei * cr;
        }
    }
}

/* ---- special functions ---------------------------------------------------- */

void method_gauss_legendre(int n, double *theta, double *weight) {
    /* The roots come from the largest down, so theta ascends from near 0 to near pi. For n = 2 the
       first guess is cos(0.3 pi) = 0.588 and Newton settles at 0.57735, with both weights 1.
       weight may be null when only the angles are wanted. */
    for (int i = 1; i <= n; ++i) { /* Newton on P_n from near its i-th largest root */
        double x = cos(pi * (i - 0.25) / (n + 0.5)), derivative = 1;
        for (int iteration = 0; iteration < 100; ++iteration) {
            double p0 = 1, p1 = x;
            for (int j = 2; j <= n; ++j) {
                /* Legendre recurrence; after the loop p1 is P_n(x) and p0 is P_(n-1)(x), the two
                   values the derivative needs. For n = 1 the loop is skipped and the starting
                   values already fit. */
                const double p2 = ((2.0 * j - 1) * x * p1 - (j - 1.0) * p0) / j;
                p0 = p1;
                p1 = p2;
            }
            derivative = n * (x * p1 - p0) / (x * x - 1);
            const double step = p1 / derivative;
            x -= step;
            /* The size of the last step may hover above this bound because of rounding, so the
               iteration count of 100 also ends the loop. */
            if (fabs(step) < 1e-16) break;
        }
        theta[i - 1] = acos(x);
        if (weight) weight[i - 1] = 2 / ((1 - x * x) * derivative * derivative);
    }
}

/* h_l^(2)(x) = j_l(x) - j y_l(x), l = 0..degree: j_l by downward recurrence
 * (upward loses it for l > x), y_l upward. */
static void spherical_hankel2(int degree, double x, Complex *h) {
    /* At least orders 0 and 1 are computed even for degree 0, because the scaling below needs
       both. The argument x must be positive, since it divides. */
    const int top = degree < 1 ? 1 : degree;
    double *j = zeroed((size_t)top + 1, sizeof *j);
    /* The recurrence starts well above the highest wanted order and above x, with an arbitrary
       tiny value. Running downward, the wanted solution outgrows the error of this start, and the
       common factor is corrected afterwards. */
    const int start = top + 30 + (int)x;
    double above = 0, here = 1e-300;
    for (int l = start; l > 0; --l) {
        const double below = (2.0 * l + 1) / x * here - above;
        above = here;
        here = below;
        if (l - 1 <= top) j[l - 1] = below;
        /* Keeps the growing values from overflowing. The two running values and the entries stored
           so far, l - 1 to top, are scaled alike, so their ratios, which are what counts, do not
           change. */
        if (fabs(here) > 1e250) {
            above *= 1e-250;
            here *= 1e-250;
            for (int i = l - 1; i <= top; ++i) j[i] *= 1e-250;
        }
    }
    const double j0 = sin(x) / x, j1 = sin(x) / (x * x) - cos(x) / x;
    /* The larger of the closed forms j_0 and j_1 fixes the factor, because either can vanish. At x
       = pi, j_0 is 0 up to rounding while j_1 is 1/pi = 0.318, so order 1 is used. */
    const double scale = fabs(j0) > fabs(j1) ? j0 / j[0] : j1 / j[1];
    double y_before = -cos(x) / x, y = -cos(x) / (x * x) - sin(x) / x;
    for (int l = 0; l <= degree; ++l) {
        if (l >= 2) {
            const double next = (2.0 * l - 1) / x * y - y_before;
            y_before = y;
            y = next;
        }
        /* At l = 0 the value y_0 is still in y_before, and at l = 1 y holds y_1; from l = 2 on the
           recurrence above has moved y to order l. */
        h[l] = j[l] * scale - I * (l == 0 ? y_before : y);
    }
    free(j);
}

/* The plane-wave translation for exp(-jkr) from a partner box to a
 * receiving box at X (receiving centre minus partner centre) in direction u:
 * -jk/(16 pi^2) sum_{l<=L} (-j)^l (2l+1) h_l^(2)(k|X|) P_l(u.X/|X|). */
static Complex wave_translation(double k, const Complex *hankel, int degree, const double *u,
                                const double *x) {
    /* u must be a unit vector and X must not be zero, so that t is the cosine of the angle between
       them. */
    const double r = sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    const double t = (u[0] * x[0] + u[1] * x[1] + u[2] * x[2]) / r;
    static const Complex power[4] = {1, -I, -1, I};
    Complex sum = 0;
    double p0 = 1, p1 = t;
    for (int l = 0; l <= degree; ++l) {
        /* For l >= 1, p1 is P_l(t) when it is used and is then advanced to P_(l+1)(t). Order 0
           needs its own case because the recurrence starts from the two values P_0 = 1 and P_1 =
           t. */
        const double p = l == 0 ? p0 : p1;
        sum += power[l % 4] * (2.0 * l + 1) * hankel[l] * p;
        if (l >= 1) {
            const double p2 = ((2.0 * l + 1) * t * p1 - l * p0) / (l + 1);
            p0 = p1;
            p1 = p2;
        }
    }
    return -I * k / (16 * pi * pi) * sum;
}

/* ---- the tree --------------------------------------------------------------- */

static const char *check_options(const MethodOptions *o) {
    /* Returns null when the options hold, else the text for the first rule broken. The later rules
       lean on the earlier ones: bounds on the levels keep the arrays of METHOD_MAX_LEVELS entries
       and the grid shifts within range. */
    if (o->finest_level < 1 || o->finest_level >= METHOD_MAX_LEVELS)
        return "the finest level must lie in 1..7";
    if (o->deepest_level < 1 || o->deepest_level > o->finest_level)
        return "the deepest level must lie in 1..finest";
    if (o->first_level < 1 || o->first_level > o->last_level || o->last_level > o->deepest_level)
        return "the ACE levels must satisfy 1 <= first <= last <= deepest";
    /* monomials keeps the powers 0..15 of each axis in a fixed array, so a higher order would run
       past its end. */
    if (o->order < 0 || o->order > ACEOPS_LARGEST_VERIFIED_ORDER)
        return "the order must lie in 0..15";
    if (o->near_width < 0 || o->near_width > 2) return "the near width must lie in 0..2";
    /* Written as a negated comparison so that NaN is refused as well. A wavenumber of 0 passes
       here and is refused further down only when the hybrid level is in use, where the Hankel
       functions divide by k|X|. */
    if (!(o->k >= 0) || !isfinite(o->k)) return "the wavenumber must be finite and >= 0";
    if (!(o->box_edge > 0) || !isfinite(o->box_edge)) return "the box edge must be finite and > 0";
    if (o->fmm_level >= 0) {
        /* The plane waves of a box are formed from its children's expansions and turned back into
           those of its children, so the children have to lie on the first ACE level. */
        if (o->fmm_level != o->first_level - 1)
            return "the hybrid level must be the level above the first ACE level (F - 1)";
        if (o->theta_count < 1 || o->phi_count < 1)
            return "the hybrid level needs at least one polar and one azimuth node";
        if (o->wave_degree < 0) return "the plane-wave degree L must be >= 0";
        if (o->k <= 0) return "the hybrid level needs k > 0";
    }
    return NULL;
}

/* The position of a point along axis a on the finest grid. The quotient is clamped because
   rounding can carry a point just inside the upper face to `side`; with finest level 3 the result
   stays within 0..7. */
static int finest_grid(const MethodRun *run, const double *x, int a) {
    const int side = 1 << run->o.finest_level;
    int g = (int)floor(x[a] / run->o.box_edge);
    return g < 0 ? 0 : g >= side ? side - 1 : g;
}

/* The octant within a box of level finest_level - shift - 1 of each of
 * `count` points, and how many points fall in each octant. */
static void octants_of(const MethodRun *run, const double *x, int count, int shift, int *octant,
                       int counts[8]) {
    for (int i = 0; i < count; ++i) {
        int o = 0;
        /* Bit `shift` of the finest position tells the half of the box along each axis. With
           finest level 3 and the root, shift is 2: position (5, 2, 7) has bits 1, 0, 1 and gives
           octant 1 + 4 = 5. The caller passes counts already set to zero, as they are only added
           to. */
        for (int a = 0; a < 3; ++a) o |= (finest_grid(run, x + 3 * i, a) >> shift & 1) << a;
        octant[i] = o;
        ++counts[o];
    }
}

/* Splits box b: its points go to the children of their octants, stably. */
static void split(MethodRun *run, int b, int *capacity) {
    /* A counting sort over the eight octants, applied to sources and observers alike. The box must
       lie above the finest level, or shift would be negative; build_boxes stops at the deepest
       level and so keeps to this. */
    const int l = run->level[b], shift = run->o.finest_level - l - 1;
    int count_s[8] = {0}, count_o[8] = {0};
    const int fs = run->first_source[b], ns = run->source_total[b];
    const int fo = run->first_observer[b], no = run->observer_total[b];
    int *os = zeroed((size_t)ns, sizeof *os), *oo = zeroed((size_t)no, sizeof *oo);
    octants_of(run, run->source_x + 3 * fs, ns, shift, os, count_s);
    octants_of(run, run->observer_x + 3 * fo, no, shift, oo, count_o);
    double *sx = zeroed((size_t)ns * 3, sizeof *sx);
    Complex *sq = zeroed((size_t)ns, sizeof *sq);
    double *ox = zeroed((size_t)no * 3, sizeof *ox);
    int start_s[8], start_o[8], at_s = 0, at_o = 0;
    /* Turns the counts into starting offsets within the box. Source counts 2, 0, 3 for the first
       three octants give starts 0, 2, 2, and the fourth octant starts at 5. */
    for (int o = 0; o < 8; ++o) {
        start_s[o] = at_s;
        at_s += count_s[o];
        start_o[o] = at_o;
        at_o += count_o[o];
    }
    /* The fill positions move while points are placed, so they are copies; the starts are needed
       again for the children's ranges. */
    int fill_s[8], fill_o[8];
    memcpy(fill_s, start_s, sizeof fill_s);
    memcpy(fill_o, start_o, sizeof fill_o);
    for (int i = 0; i < ns; ++i) {
        const int to = fill_s[os[i]]++;
        memcpy(sx + 3 * to, run->source_x + 3 * (fs + i), 3 * sizeof *sx);
        sq[to] = run->source_q[fs + i];
    }
    for (int i = 0; i < no; ++i) {
        const int to = fill_o[oo[i]]++;
        memcpy(ox + 3 * to, run->observer_x + 3 * (fo + i), 3 * sizeof *ox);
    }
    /* The sorted copies replace just the range of this box, so the ranges of other boxes stay
       valid. Positions and charges are moved in the same order and keep matching. */
    memcpy(run->source_x + 3 * fs, sx, (size_t)ns * 3 * sizeof *sx);
    memcpy(run->source_q + fs, sq, (size_t)ns * sizeof *sq);
    memcpy(run->observer_x + 3 * fo, ox, (size_t)no * 3 * sizeof *ox);
    free(os);
    free(oo);
    free(sx);
    free(sq);
    free(ox);

    run->first_child[b] = run->box_count;
    for (int o = 0; o < 8; ++o) {
        /* An octant with neither sources nor observers gets no box, so a split box has between one
           and eight children, still numbered in octant order. */
        if (count_s[o] + count_o[o] == 0) continue;
        /* The arrays share one capacity and must grow together. They may move, and the added
           memory is not cleared, which is why each field of the new box is set below, zeros
           included. */
        if (run->box_count == *capacity) {
            *capacity *= 2;
            int **arrays[] = {&run->level,          &run->parent,        &run->first_child,
                              &run->child_count,    &run->first_source,  &run->source_total,
                              &run->first_observer, &run->observer_total};
            for (size_t i = 0; i < sizeof arrays / sizeof *arrays; ++i) {
                *arrays[i] = realloc(*arrays[i], (size_t)*capacity * sizeof(int));
                if (!*arrays[i]) exit(71);
            }
            run->grid = realloc(run->grid, (size_t)*capacity * 3 * sizeof *run->grid);
            if (!run->grid) exit(71);
        }
        const int c = run->box_count++;
        run->level[c] = l + 1;
        /* A child's position doubles the parent's and adds one octant bit per axis: octant 5 of
           the box at (1, 0, 2) lies at (3, 0, 5). */
        for (int a = 0; a < 3; ++a) run->grid[3 * c + a] = 2 * run->grid[3 * b + a] + (o >> a & 1);
        run->parent[c] = b;
        run->first_child[c] = 0;
        run->child_count[c] = 0;
        run->first_source[c] = fs + start_s[o];
        run->source_total[c] = count_s[o];
        run->first_observer[c] = fo + start_o[o];
        run->observer_total[c] = count_o[o];
        ++run->child_count[b];
    }
}

/* Splits the tree one whole level at a time, which makes the boxes of a level consecutive and puts
   parents before children. With no points at all the tree is the root alone and the levels below
   it are empty. */
static void build_boxes(MethodRun *run) {
    int capacity = 64;
    run->level = zeroed((size_t)capacity, sizeof(int));
    run->parent = zeroed((size_t)capacity, sizeof(int));
    run->first_child = zeroed((size_t)capacity, sizeof(int));
    run->child_count = zeroed((size_t)capacity, sizeof(int));
    run->first_source = zeroed((size_t)capacity, sizeof(int));
    run->source_total = zeroed((size_t)capacity, sizeof(int));
    run->first_observer = zeroed((size_t)capacity, sizeof(int));
    run->observer_total = zeroed((size_t)capacity, sizeof(int));
    run->grid = zeroed((size_t)capacity * 3, sizeof *run->grid);
    run->box_count = 1;
    run->parent[0] = -1;
    run->source_total[0] = run->source_count;
    run->observer_total[0] = run->observer_count;
    run->first_box[0] = run->last_box[0] = 0;
    for (int l = 0; l + 1 < run->levels; ++l) {
        run->first_box[l + 1] = run->box_count;
        for (int b = run->first_box[l]; b <= run->last_box[l]; ++b) {
            /* Above the first ACE level a box that holds points is split whatever their number, so
               leaves lie at that level or below. From there on the capacity decides: with 10, a
               box of 10 points stays and one of 11 is split. Boxes of the deepest level are never
               split and may exceed it. */
            const int points = run->source_total[b] + run->observer_total[b];
            if (points > 0 && (l < run->o.first_level || points > run->o.leaf_capacity))
                split(run, b, &capacity);
        }
        run->last_box[l + 1] = run->box_count - 1;
    }
    /* Each climb ends at the root, whose parent is -1, after writing one entry per level passed. */
    run->ancestor = zeroed((size_t)run->box_count * run->levels, sizeof(int));
    for (int b = 0; b < run->box_count; ++b)
        for (int a = b; a >= 0; a = run->parent[a])
            run->ancestor[b * run->levels + run->level[a]] = a;
}

/* Pairs of level l: boxes whose parents are near neighbours but that are
 * not, listed once from each side. */
static void list_pairs(MethodRun *run) {
    /* For each box the candidates are the children of the parents within near_width of its own
       parent. With width 1 and a full tree, an inner box has 27 * 8 = 216 candidates, of which 27
       are near, leaving 189 pairs. */
    const int m = run->o.near_width;
    run->pair_capacity = 1024;
    run->receiving = zeroed((size_t)run->pair_capacity, sizeof(int));
    run->partner = zeroed((size_t)run->pair_capacity, sizeof(int));
    run->box_first_pair = zeroed((size_t)run->box_count, sizeof(int));
    run->box_pairs = zeroed((size_t)run->box_count, sizeof(int));
    run->first_pair[0] = 0;
    run->last_pair[0] = -1;
    for (int l = 1; l < run->levels; ++l) {
        const int side = 1 << (l - 1);
        /* A map from grid position to box index for the level of the parents, -1 where no box
           exists. It makes each neighbour a single lookup; at level 7 it has 64^3 = 262144
           entries, and it is freed before the next level. */
        int *at = malloc((size_t)side * side * side * sizeof(int));
        if (!at) exit(71);
        for (int i = 0; i < side * side * side; ++i) at[i] = -1;
        for (int p = run->first_box[l - 1]; p <= run->last_box[l - 1]; ++p) {
            const int32_t *g = run->grid + 3 * p;
            at[g[0] + side * (g[1] + side * g[2])] = p;
        }
        run->first_pair[l] = run->pair_count;
        for (int b = run->first_box[l]; b <= run->last_box[l]; ++b) {
            /* Noted before the search, so that a box without pairs still has a valid empty run.
               Because the boxes are visited in order, the pairs of consecutive boxes form one run,
               which describe_part needs. */
            run->box_first_pair[b] = run->pair_count;
            const int32_t *g = run->grid + 3 * run->parent[b];
            for (int z = g[2] - m; z <= g[2] + m; ++z)
                for (int y = g[1] - m; y <= g[1] + m; ++y)
                    for (int x = g[0] - m; x <= g[0] + m; ++x) {
                        /* Neighbours outside the root box do not exist, and their positions would
                           index outside the map. */
                        if (x < 0 || y < 0 || z < 0 || x >= side || y >= side || z >= side)
                            continue;
                        const int p = at[x + side * (y + side * z)];
                        if (p < 0) continue;
                        for (int c = run->first_child[p];
                             c < run->first_child[p] + run->child_count[p]; ++c) {
                            if (!aceops_is_pair(run->grid + 3 * b, run->grid + 3 * c, m)) continue;
                            if (run->pair_count == run->pair_capacity) {
                                run->pair_capacity *= 2;
                                run->receiving = realloc(run->receiving,
                                                         (size_t)run->pair_capacity * sizeof(int));
                                run->partner =
                                    realloc(run->partner, (size_t)run->pair_capacity * sizeof(int));
                                if (!run->receiving || !run->partner) exit(71);
                            }
                            run->receiving[run->pair_count] = b;
                            run->partner[run->pair_count++] = c;
                        }
                    }
            run->box_pairs[b] = run->pair_count - run->box_first_pair[b];
        }
        run->last_pair[l] = run->pair_count - 1;
        free(at);
    }
}

/* The tree record with the lower bounds a Fortran host uses: levels from 0,
 * boxes, pairs, rows and axes from 1. */
static void describe_tree(MethodRun *run) {
    /* Fills the parts of the record that do not depend on the process. The source ranges, pair
       runs and wave flags are allocated and described here but written by describe_part; the
       descriptors refer to the arrays, so a new division needs no new descriptors. */
    const int n = run->box_count, levels = run->levels, pairs = run->pair_count;
    run->r_first_box = zeroed((size_t)levels, 4);
    run->r_last_box = zeroed((size_t)levels, 4);
    run->r_first_pair = zeroed((size_t)levels, 4);
    run->r_last_pair = zeroed((size_t)levels, 4);
    for (int l = 0; l < levels; ++l) {
        run->r_first_box[l] = run->first_box[l] + 1;
        run->r_last_box[l] = run->last_box[l] + 1;
    }
    run->r_first_child = zeroed((size_t)n * levels, 4);
    run->r_last_child = zeroed((size_t)n * levels, 4);
    /* Starts from the range 1..0, which is empty. It remains for leaves and for each level other
       than the one directly below the box. */
    for (int i = 0; i < n * levels; ++i) run->r_first_child[i] = 1;
    for (int b = 0; b < n; ++b) {
        const int l = run->level[b] + 1;
        if (l >= levels || run->child_count[b] == 0) continue;
        /* Children 9, 10 and 11, with first_child 9 and child_count 3, become 10..12: the first
           index gains 1, while the last, 9 + 3, is already counted from 1. */
        run->r_first_child[b + n * l] = run->first_child[b] + 1;
        run->r_last_child[b + n * l] = run->first_child[b] + run->child_count[b];
    }
    run->r_row = zeroed((size_t)n, 4);
    run->r_grid = zeroed((size_t)n * 3, 4);
    run->r_first_a = zeroed((size_t)n, 4);
    run->r_last_a = zeroed((size_t)n, 4);
    run->r_first_b = zeroed((size_t)n, 4);
    run->r_last_b = zeroed((size_t)n, 4);
    for (int b = 0; b < n; ++b) {
        run->r_row[b] = b + 1;
        for (int a = 0; a < 3; ++a) run->r_grid[b + n * a] = run->grid[3 * b + a];
        /* Kind A, the sources, goes with the part (describe_part). Kind B:
         * none (an empty range), so no B store is built. */
        run->r_first_b[b] = 1;
        run->r_last_b[b] = 0;
    }
    /* Column 1 holds the receiving boxes and column 2 the partners, each `pairs` long. */
    run->r_pairs = zeroed((size_t)pairs * 2, 4);
    for (int j = 0; j < pairs; ++j) {
        run->r_pairs[j] = run->receiving[j] + 1;
        run->r_pairs[j + pairs] = run->partner[j] + 1;
    }
    /* waves_1 holds a box's outgoing samples, waves_2 the samples it receives. */
    if (run->hybrid) {
        run->wave_flag_out = zeroed((size_t)n, 4);
        run->wave_flag_in = zeroed((size_t)n, 4);
        run->wave_flag_none = zeroed((size_t)n, 4);
    }

    TreeGeometry *g = &run->geometry;
    g->box_edge = run->o.box_edge;
    g->finest_level = run->o.finest_level;
    g->near_width = run->o.near_width;
    table(&g->box_coordinates, run->r_grid, n, 1, 3, 1);
    BoxRanges *t = &run->tree;
    t->root_level = run->o.root_level;
    vector(&t->first_box, run->r_first_box, 4, levels, 0);
    vector(&t->last_box, run->r_last_box, 4, levels, 0);
    table(&t->first_descendant, run->r_first_child, n, 1, levels, 0);
    table(&t->last_descendant, run->r_last_child, n, 1, levels, 0);
    vector(&t->coordinate_row, run->r_row, 4, n, 1);
    vector(&t->first_item_a, run->r_first_a, 4, n, 1);
    vector(&t->last_item_a, run->r_last_a, 4, n, 1);
    vector(&t->first_item_b, run->r_first_b, 4, n, 1);
    vector(&t->last_item_b, run->r_last_b, 4, n, 1);
    table(&t->pair_boxes, run->r_pairs, pairs, 1, 2, 1);
    vector(&t->first_pair, run->r_first_pair, 4, levels, 0);
    vector(&t->last_pair, run->r_last_pair, 4, levels, 0);
}

/* Tabulates once what each expansion needs per term. The position of a multi-index comes from the
   library, so the host's coefficients line up with the operators. */
static void build_layout(MethodRun *run) {
    const int p = run->o.order;
    run->terms = aceops_term_count(p);
    run->alpha = zeroed((size_t)run->terms, sizeof *run->alpha);
    int i;
    for (i = 0; i < run->terms; ++i) aceops_multi_index(i + 1, run->alpha[i]);
    run->factorial = zeroed((size_t)2 * p + 2, sizeof(double));
    run->factorial[0] = 1;
    for (int n = 1; n <= 2 * p + 1; ++n) run->factorial[n] = run->factorial[n - 1] * n;
    run->inverse_factorial = zeroed((size_t)run->terms, sizeof(double));
    run->normalisation = zeroed((size_t)run->terms, sizeof(double));
    for (i = 0; i < run->terms; ++i) {
        const int32_t *a = run->alpha[i];
        const double multi = run->factorial[a[0]] * run->factorial[a[1]] * run->factorial[a[2]];
        run->inverse_factorial[i] = 1 / multi;
        /* Converts a coefficient divided by |alpha|! into one divided by alpha!. For alpha = (1,
           1, 0) the factor is 2!/(1! 1!) = 2. */
        run->normalisation[i] = aceops_multinomial(a[0], a[1], a[2]);
    }
    /* Sized for all T * T combinations although the condition keeps fewer. For the indices (0, 0,
       0) and (1, 0, 0) alone, three of the four would remain. */
    run->le = zeroed((size_t)run->terms * run->terms, sizeof *run->le);
    for (i = 0; i < run->terms; ++i)
        for (int m = 0; m < run->terms; ++m)
            if (run->alpha[m][0] <= run->alpha[i][0] && run->alpha[m][1] <= run->alpha[i][1] &&
                run->alpha[m][2] <= run->alpha[i][2]) {
                run->le[run->le_count][0] = i;
                run->le[run->le_count++][1] = m;
            }
}

/* Returns null and writes the reason to `problem` when an option or a point is refused; nothing
   has been allocated by then. Otherwise points and options are copied, so the caller may drop its
   own arrays. */
MethodRun *method_create(const MethodOptions *options, const MethodPoints *sources,
                         const MethodPoints *observers, char *problem, size_t problem_size) {
    const char *wrong = check_options(options);
    const double domain = ldexp(options->box_edge, options->finest_level);
    const MethodPoints *sets[2] = {sources, observers};
    for (int s = 0; s < 2 && !wrong; ++s)
        for (int i = 0; i < sets[s]->count && !wrong; ++i)
            for (int a = 0; a < 3; ++a) {
                const double x = sets[s]->x[3 * i + a];
                /* The root box is half open: with edge 0.5 and finest level 3, coordinates lie in
                   [0, 4). The negated test also refuses NaN. */
                if (!(x >= 0 && x < domain)) wrong = "every point must lie inside the root box";
            }
    if (wrong) {
        snprintf(problem, problem_size, "%s", wrong);
        return NULL;
    }
    MethodRun *run = zeroed(1, sizeof *run);
    run->o = *options;
    run->levels = options->deepest_level + 1;
    run->source_count = sources->count;
    run->observer_count = observers->count;
    run->source_x = zeroed((size_t)sources->count * 3, sizeof(double));
    run->source_q = zeroed((size_t)sources->count, sizeof(Complex));
    run->observer_x = zeroed((size_t)observers->count * 3, sizeof(double));
    /* An empty set may come with null pointers, which must not reach memcpy. */
    if (sources->count > 0) {
        memcpy(run->source_x, sources->x, (size_t)sources->count * 3 * sizeof(double));
        for (int i = 0; i < sources->count; ++i)
            run->source_q[i] =
                complex_of(sources->q[i], sources->q_imaginary ? sources->q_imaginary[i] : 0);
    }
    if (observers->count > 0)
        memcpy(run->observer_x, observers->x, (size_t)observers->count * 3 * sizeof(double));
    /* The order matters: the pairs need the boxes, and the tree record needs both. */
    build_layout(run);
    build_boxes(run);
    list_pairs(run);
    /* Must be set before describe_tree, which allocates the wave flags only for a hybrid run. */
    run->hybrid = options->fmm_level >= 0;
    describe_tree(run);
    run->owner = zeroed((size_t)run->box_count, sizeof(int));
    run->holders = zeroed((size_t)run->box_count, sizeof(uint64_t));
    run->ghost = zeroed((size_t)run->box_count, sizeof(int));
    method_divide(run, 0, 1, problem, problem_size); /* the whole tree: one run of pairs a level */
    return run;
}

const BoxRanges *method_tree(const MethodRun *run) { return &run->tree; }
const AceOperators *method_ace(const MethodRun *run) { return &run->ops; }

/* The ten characters of ACE_ALGORITHM_1's method argument. */
static const char *method_text(const MethodRun *run) {
    return run->o.pair_list_first ? "TRELK     " : "          ";
}

/* Passes the same text as the library's set-up gets, so that both sides agree on the form of each
   level's translations. */
static int is_pair_list(const MethodRun *run, int l) {
    return aceops_is_pair_list_level(l, run->o.root_level, run->o.first_level, method_text(run));
}

/* Counts the sources of the whole tree and not just of this process's part, so all processes come
   to the same answer. */
static int emits(const MethodRun *run, int b) { return run->source_total[b] > 0; }

/* ---- the part of one process ------------------------------------------------ */

static int holds(const MethodRun *run, int rank, int b) { return run->holders[b] >> rank & 1; }

/* Whether process `reader` reads box c's outgoing expansion (or samples):
 * c is the partner of a pair whose receiving box it holds. Pairs are listed
 * from both sides, so those receiving boxes are the partners of c's own. */
static int reads(const MethodRun *run, int reader, int c) {
    for (int j = run->box_first_pair[c]; j < run->box_first_pair[c] + run->box_pairs[c]; ++j)
        if (holds(run, reader, run->partner[j])) return 1;
    return 0;
}

/* The levels whose expansions travel: the ACE levels and the hybrid level. */
static int translated(const MethodRun *run, int l) {
    return (l >= run->o.first_level && l <= run->o.last_level) ||
           (run->hybrid && l == run->o.fmm_level);
}

/* The item ranges, pair runs and wave flags of the part this process holds
 * (docs/method.md, "Distributing the tree"); 1 when the pairs of the boxes
 * it holds are not one run per level. */
static int describe_part(MethodRun *run) {
    const int me = run->rank;
    for (int b = 0; b < run->box_count; ++b) {
        /* Kind A, the sources: a box's range covers its children's. A ghost
         * keeps its range, so that the library builds its outgoing store. */
        const int listed = holds(run, me, b) || run->ghost[b];
        /* A box that is neither held nor a ghost gets the empty range 1..0. A listed box with
           first source 4 and three sources gets 5..7. */
        run->r_first_a[b] = listed ? run->first_source[b] + 1 : 1;
        run->r_last_a[b] = listed ? run->first_source[b] + run->source_total[b] : 0;
    }
    for (int l = 0; l < run->levels; ++l) {
        /* These starting values describe a span of length 0, which matches a count of 0. */
        int first = -1, last = -2, count = 0;
        for (int b = run->first_box[l]; b <= run->last_box[l]; ++b) {
            if (!holds(run, me, b) || run->box_pairs[b] == 0) continue;
            if (first < 0) first = run->box_first_pair[b];
            last = run->box_first_pair[b] + run->box_pairs[b] - 1;
            count += run->box_pairs[b];
        }
        /* With no pairs to hold, the run becomes an empty one placed at the start of the level. */
        if (count == 0) first = run->first_pair[l], last = first - 1;
        /* The record can express a single run of pairs per level, so the span must equal the sum
           of the parts. Held pairs 0..9 and 20..29 span 30 but count 20, and the division is
           refused. */
        if (last - first + 1 != count) return 1;
        run->r_first_pair[l] = first + 1;
        run->r_last_pair[l] = last + 1;
    }
    if (!run->hybrid) return 0;
    const int h = run->o.fmm_level;
    for (int b = run->first_box[h]; b <= run->last_box[h]; ++b) {
        /* A process that holds some children of a box but does not own it gets no flag here,
           unless the box is also its ghost: its partial samples travel to the owner instead. */
        run->wave_flag_out[b] = emits(run, b) && (run->owner[b] == me || run->ghost[b]);
        run->wave_flag_in[b] = 0;
        if (!holds(run, me, b)) continue;
        /* One partner with sources is enough for the box to receive plane waves. */
        for (int j = run->box_first_pair[b]; j < run->box_first_pair[b] + run->box_pairs[b]; ++j)
            if (emits(run, run->partner[j])) run->wave_flag_in[b] = 1;
    }
    return 0;
}

/* Decides which process owns, holds and reads each box, then rewrites the process's part of the
   tree record. It has to run before method_set_up, because the library chooses its stores from
   that record. When it returns 1 for a split run of pairs, the ownership arrays already hold the
   new division. */
int method_divide(MethodRun *run, int rank, int ranks, char *problem, size_t problem_size) {
    if (ranks < 1 || ranks > METHOD_MAX_RANKS || rank < 0 || rank >= ranks) {
        snprintf(problem, problem_size, "process %d of %d: there are 1..%d processes, 0..%d", rank,
                 ranks, METHOD_MAX_RANKS, ranks - 1);
        return 1;
    }
    run->rank = rank;
    run->ranks = ranks;
    const int f = run->o.first_level;
    /* The finest boxes (leaves) under each box; children come after parents. */
    int *leaves = zeroed((size_t)run->box_count, sizeof(int));
    /* Running backward meets the children before their parent, so a count is complete when it is
       added further up. */
    for (int b = run->box_count - 1; b >= 0; --b) {
        if (run->child_count[b] == 0) leaves[b] = 1;
        if (b > 0) leaves[run->parent[b]] += leaves[b];
    }
    /* The leaves in Morton order (the order of the box numbers of a level)
     * cut into `ranks` runs of about equal length, only between boxes of
     * level F: a box of F goes to the run that holds its middle leaf. Below
     * F every box stays with its box of F, so that no ACE level's box, and
     * no store the library descends into, is shared by two processes. */
    int64_t total = 0, before = 0;
    for (int b = run->first_box[f]; b <= run->last_box[f]; ++b) total += leaves[b];
    for (int b = run->first_box[f]; b <= run->last_box[f]; ++b) {
        /* Twice the position of the middle leaf, which keeps the arithmetic whole. With leaf
           counts 4, 2, 2 and two processes the middles are 4, 10, 14, and 2 * middle / 16 gives
           owners 0, 1, 1, or four leaves for each process. */
        const int64_t middle = 2 * before + leaves[b];
        const int64_t r = total > 0 ? ranks * middle / (2 * total) : 0;
        run->owner[b] = r < ranks ? (int)r : ranks - 1;
        before += leaves[b];
    }
    free(leaves);
    /* Runs forward, since a box below the first ACE level takes its owner from a parent that must
       be settled already. */
    for (int b = run->first_box[f]; b < run->box_count; ++b) {
        if (run->level[b] > f) run->owner[b] = run->owner[run->parent[b]];
        run->holders[b] = (uint64_t)1 << run->owner[b];
    }
    /* Above F a box belongs to the process of its first child and is held
     * by every process that holds one of its children. */
    for (int b = run->first_box[f] - 1; b >= 0; --b) {
        /* Runs backward so that the children's holders are known when they are combined. A
           childless box here is a root without points, and it goes to process 0. */
        const int first = run->first_child[b], count = run->child_count[b];
        run->owner[b] = count > 0 ? run->owner[first] : 0;
        run->holders[b] = count > 0 ? 0 : 1;
        for (int c = first; c < first + count; ++c) run->holders[b] |= run->holders[c];
    }
    /* A ghost is a box with sources that another process owns and a pair of this process reads. It
       needs the holders complete, and describe_part below needs the ghosts. */
    for (int b = 0; b < run->box_count; ++b)
        run->ghost[b] = translated(run, run->level[b]) && run->owner[b] != rank && emits(run, b) &&
                        reads(run, rank, b);
    if (describe_part(run)) {
        snprintf(problem, problem_size,
                 "process %d of %d: the pairs of the boxes it holds are not one run per level",
                 rank, ranks);
        return 1;
    }
    return 0;
}

void method_owned_run(const MethodRun *run, int rank, int *first_box, int *count) {
    /* The owners never decrease along the level, so the boxes of one process are consecutive and a
       start and a count describe them. A process that owns none gets 0 and 0. */
    const int f = run->o.first_level;
    *first_box = 0;
    *count = 0;
    for (int b = run->first_box[f]; b <= run->last_box[f]; ++b)
        if (run->owner[b] == rank && (*count)++ == 0) *first_box = b;
}

/* ---- what the set-ups will hold -------------------------------------------- */

/* The library's rules applied to the tree record this process gives it:
 * docs/records.md, "Which boxes get a store". */
void method_predicted_memory(const MethodRun *run, MethodMemory *memory) {
    const MethodOptions *o = &run->o;
    /* `square` is the size in bytes of one T by T matrix of single-precision complex entries, for
       example 35 * 35 * 8 = 9800. */
    const uint64_t t = (uint64_t)run->terms, square = t * t * 8;
    memset(memory, 0, sizeof *memory);
    memory->operators = 120 * (uint64_t)(o->last_level - o->first_level + 1);
    for (int l = o->first_level; l <= o->last_level; ++l) {
        const int pair_list = is_pair_list(run, l);
        /* The number of matrices depends on the form of the level: a level with a pair list is
           counted from the run of pairs this process holds. */
        const uint64_t slices = (uint64_t)aceops_translation_count(
            pair_list, o->near_width, run->r_first_pair[l], run->r_last_pair[l]);
        if (pair_list)
            memory->pair_translations += square * slices;
        else
            memory->operators += square * slices;
    }
    const uint64_t parents = (uint64_t)(o->last_level - o->first_level);
    /* Upward and downward shifts, one matrix for each of the eight octants at each level that has
       a finer ACE level below it. */
    memory->operators += 2 * parents * (120 + 8 * square);
    const int lo = run->first_box[o->first_level], hi = run->last_box[o->last_level];
    const uint64_t range = (uint64_t)(hi - lo + 1);
    memory->store_arrays += 4 * (216 + 4) * range;
    /* The selection rule of the stores, for family A (family B has no items). */
    char *outgoing = zeroed(range, 1), *incoming = zeroed(range, 1);
    uint64_t built = 0, ghosts = 0;
    for (int b = lo; b <= hi; ++b) {
        /* The empty range 1..0 gives 0 here, so boxes outside the part count no outgoing store. */
        outgoing[b - lo] = run->r_last_a[b] - run->r_first_a[b] + 1 != 0;
        built += (uint64_t)outgoing[b - lo];
        ghosts += (uint64_t)(outgoing[b - lo] && run->ghost[b]);
    }
    /* A box receives when one of its partners has an outgoing store. The flag is tested first, so
       that several such partners count a single store. */
    for (int l = o->first_level; l <= o->last_level; ++l)
        for (int j = run->r_first_pair[l] - 1; j < run->r_last_pair[l]; ++j)
            if (outgoing[run->partner[j] - lo] && !incoming[run->receiving[j] - lo])
                incoming[run->receiving[j] - lo] = 1, ++built;
    /* Passes the need for an incoming store down to the children. Ascending order makes this reach
       all levels in one sweep, because a child flagged here is visited later in the same loop. */
    for (int b = lo; b <= hi; ++b)
        if (incoming[b - lo] && run->level[b] < o->last_level)
            for (int c = run->first_child[b]; c < run->first_child[b] + run->child_count[b]; ++c)
                if (!incoming[c - lo]) incoming[c - lo] = 1, ++built;
    free(outgoing);
    free(incoming);
    memory->stores += built * 3 * 8 * t;
    memory->ghost_stores += ghosts * 3 * 8 * t;
    if (run->hybrid) {
        /* The directions plus the four pole entries, as in the samples' range -1..N+2. */
        const uint64_t d = (uint64_t)o->theta_count * (uint64_t)o->phi_count + 4;
        const int h = o->fmm_level;
        const uint64_t boxes = (uint64_t)(run->last_box[h] - run->first_box[h] + 1);
        memory->operators += 2 * 8 * d * t * 8 + 6 * 4 * d * 3;
        memory->store_arrays += 4 * 216 * boxes;
        uint64_t flagged = 0, flagged_ghosts = 0;
        for (int b = run->first_box[h]; b <= run->last_box[h]; ++b) {
            const int out = run->wave_flag_out[b] == 1, in = run->wave_flag_in[b] == 1;
            flagged += (uint64_t)(out + in);
            if (run->owner[b] != run->rank) flagged_ghosts += (uint64_t)(out + in);
        }
        memory->stores += flagged * 3 * 8 * d;
        memory->ghost_stores += flagged_ghosts * 3 * 8 * d;
    }
}

uint64_t method_predicted_bytes(const MethodRun *run) {
    MethodMemory m;
    method_predicted_memory(run, &m);
    /* ghost_stores is left out because those bytes are already part of stores. */
    return m.operators + m.pair_translations + m.store_arrays + m.stores;
}

/* ---- set-up and release ---------------------------------------------------- */

static double now(const MethodEntryPoints *library) {
    /* The clock is optional; without one the reported times are 0. */
    return library->seconds ? library->seconds() : 0;
}

/* Returns 1 when the library's term count differs from the host's, because the coefficients would
   then not line up with the operators. The built flag is set before that test, so method_release
   still frees the operators after such a failure. */
int method_set_up(MethodRun *run, const MethodEntryPoints *library) {
    const MethodOptions *o = &run->o;
    /* Kept so that the release goes to the same set of entry points as the set-up. */
    run->library = library;
    memset(&run->ops, 0, sizeof run->ops);
    run->ops.first_level = o->first_level;
    run->ops.last_level = o->last_level;
    run->ops.order = o->order;
    run->ops.enabled = 1;
    double start = now(library);
    library->ace_setup(&o->k, &run->geometry, &run->tree, &run->ops, method_text(run));
    run->ace_built = 1;
    run->ace_seconds = now(library) - start;
    if (run->ops.term_count != run->terms) return 1;
    if (!run->hybrid) return 0;

    const int h = o->fmm_level, n = run->box_count;
    run->directions = o->theta_count * o->phi_count;
    run->theta = zeroed((size_t)o->theta_count, sizeof(double));
    run->polar_weight = zeroed((size_t)o->theta_count, sizeof(double));
    run->phi = zeroed((size_t)o->phi_count, sizeof(double));
    /* The tables have to use the same polar angles as the weights that parts_of later applies, so
       both come from this one call. */
    method_gauss_legendre(o->theta_count, run->theta, run->polar_weight);
    for (int j = 0; j < o->phi_count; ++j) run->phi[j] = 2 * pi * j / o->phi_count;
    run->direction_count = zeroed((size_t)run->levels, 4);
    run->direction_count[h] = run->directions;
    LevelTable *t = &run->table;
    t->fmm_level = h;
    t->enabled = 1;
    t->theta_count = o->theta_count;
    t->phi_count = o->phi_count;
    vector(&t->theta, run->theta, 8, o->theta_count, 1);
    vector(&t->phi, run->phi, 8, o->phi_count, 1);
    vector(&t->direction_count, run->direction_count, 4, run->levels, 0);
    /* Family 1 carries outgoing samples and family 2 received ones; families 3 and 4 get flags of
       zero. */
    vector(&t->wave_flag_1, run->wave_flag_out, 4, n, 1);
    vector(&t->wave_flag_2, run->wave_flag_in, 4, n, 1);
    vector(&t->wave_flag_3, run->wave_flag_none, 4, n, 1);
    vector(&t->wave_flag_4, run->wave_flag_none, 4, n, 1);
    run->settings.enabled = 1;
    run->settings.order = o->order;
    run->settings.term_count = run->terms;
    start = now(library);
    library->fmm_setup(&o->k, &run->geometry, &run->tree, &run->table, &run->settings, &run->fmm);
    run->fmm_built = 1;
    run->fmm_seconds = now(library) - start;
    return 0;
}

/* Safe to repeat and harmless before any set-up, as each release depends on its flag. The tree
   record and its arrays must still exist at this point. */
void method_release(MethodRun *run) {
    if (run->ace_built) run->library->ace_release(&run->tree, &run->ops);
    if (run->fmm_built)
        run->library->fmm_release(&run->tree, &run->table, &run->settings, &run->fmm);
    run->ace_built = run->fmm_built = 0;
}

static void free_evaluation(MethodRun *run);

void method_destroy(MethodRun *run) {
    /* A null run is accepted. The library's memory is not released here, so method_release must
       have been called for a run that was set up. */
    if (!run) return;
    /* Arrays of a run without a hybrid level are still null, which free accepts. A new array in
       MethodRun has to be added to this list. */
    void *arrays[] = {run->alpha,
                      run->factorial,
                      run->inverse_factorial,
                      run->normalisation,
                      run->le,
                      run->source_x,
                      run->source_q,
                      run->observer_x,
                      run->level,
                      run->grid,
                      run->parent,
                      run->first_child,
                      run->child_count,
                      run->first_source,
                      run->source_total,
                      run->first_observer,
                      run->observer_total,
                      run->ancestor,
                      run->receiving,
                      run->partner,
                      run->box_first_pair,
                      run->box_pairs,
                      run->r_first_box,
                      run->r_last_box,
                      run->r_first_child,
                      run->r_last_child,
                      run->r_row,
                      run->r_grid,
                      run->r_first_a,
                      run->r_last_a,
                      run->r_first_b,
                      run->r_last_b,
                      run->r_pairs,
                      run->r_first_pair,
                      run->r_last_pair,
                      run->theta,
                      run->phi,
                      run->polar_weight,
                      run->direction_count,
                      run->wave_flag_out,
                      run->wave_flag_in,
                      run->wave_flag_none,
                      run->owner,
                      run->holders,
                      run->ghost};
    for (size_t i = 0; i < sizeof arrays / sizeof *arrays; ++i) free(arrays[i]);
    free_evaluation(run);
    free(run);
}

/* ---- the evaluation --------------------------------------------------------- */

typedef struct Evaluation {
    MethodRun *run;
    /* Filled on demand by parts_of, with levels * T values each, the part of level l starting at l
       * T. */
    Complex **parts;    /* per box: the local expansion, one part per level that carried it */
    Complex **samples;  /* per box of the hybrid level: outgoing samples, d = -1..N+2 */
    Complex **received; /* per box of the hybrid level: received samples */
    /* Counts the uses of a store that the library did not build; the text keeps just the first of
       them. */
    int missing_stores; /* as in MethodReport */
    char missing[200];
    /* Boxes that have a local expansion from the plane waves but neither translations of their own
       nor an incoming store. */
    int hybrid_only_boxes;
} Evaluation;

/* Entries never filled are null and free without effect. Resetting run->evaluation makes the next
   method_fields start again from method_upward. */
static void free_evaluation(MethodRun *run) {
    Evaluation *e = run->evaluation;
    if (!e) return;
    for (int b = 0; b < run->box_count; ++b) {
        free(e->parts[b]);
        free(e->samples[b]);
        free(e->received[b]);
    }
    free(e->parts);
    free(e->samples);
    free(e->received);
    free(e);
    run->evaluation = NULL;
}

/* Records the gap and lets the evaluation go on, so that one run reports the total. The box is
   printed counted from 1, as in the library's records. */
static void missing(Evaluation *e, const char *store_name, int box) {
    if (e->missing_stores++ == 0)
        snprintf(e->missing, sizeof e->missing,
                 "box %d (level %d) needs an element of %s, and has none", box + 1,
                 e->run->level[box], store_name);
}

static const ArrayDescriptor3 *block(const ArrayDescriptor1 *blocks, int l) {
    return &((const OperatorBlock *)at1(blocks, l))->op;
}

/* M_parent(alpha) += up(alpha, beta, o) M_child(beta), over beta <= alpha. */
static void shift_up(const MethodRun *run, int l, int o, const Complex *in, Complex *out) {
    /* l is the level of the parent. Coefficients are added to `out`, so the caller clears it once
       and then calls this for each child. */
    const ArrayDescriptor3 *op = block(&run->ops.upward_shifts, l);
    for (int k = 0; k < run->le_count; ++k) {
        const int i = run->le[k][0], m = run->le[k][1];
        const float *v = at3(op, i + 1, m + 1, o);
        out[i] += complex_of(v[0], v[1]) * in[m];
    }
}

/* L_child(beta) += down(beta, alpha, o) L_parent(alpha), over beta <= alpha. */
static void shift_down(const MethodRun *run, int l, int o, const Complex *in, Complex *out) {
    /* Again l is the level of the parent, but the roles are swapped: the pair list is read with
       alpha as the input, and the operator's first index is beta. */
    const ArrayDescriptor3 *op = block(&run->ops.downward_shifts, l);
    for (int k = 0; k < run->le_count; ++k) {
        const int i = run->le[k][0], m = run->le[k][1];
        const float *v = at3(op, m + 1, i + 1, o);
        out[m] += complex_of(v[0], v[1]) * in[i];
    }
}

/* rho^alpha / alpha! (or / |alpha|!) for every term, from per-axis powers. */
static void monomials(const MethodRun *run, const double *rho, int by_order, double *out) {
    /* Sixteen powers cover the largest order admitted, 15. For rho = (2, 1, 0) and alpha = (2, 1,
       0) the product is 4, which gives 4/3! = 0.667 by order and 4/(2! 1!) = 2 otherwise. */
    double power[3][16];
    for (int a = 0; a < 3; ++a) {
        power[a][0] = 1;
        for (int n = 1; n <= run->o.order; ++n) power[a][n] = power[a][n - 1] * rho[a];
    }
    for (int i = 0; i < run->terms; ++i) {
        const int32_t *al = run->alpha[i];
        const double v = power[0][al[0]] * power[1][al[1]] * power[2][al[2]];
        out[i] =
            by_order ? v / run->factorial[al[0] + al[1] + al[2]] : v * run->inverse_factorial[i];
    }
}

/* Outgoing expansions of every box of F..L that holds sources, into
 * outgoing_a: M_beta = sum q (-rho)^beta / |beta|! at the leaves (or at
 * level L), the children's shifted up above. */
static void upward(Evaluation *e) {
    MethodRun *run = e->run;
    const int first = run->o.first_level, last = run->o.last_level, t = run->terms;
    Complex *m = zeroed((size_t)t, sizeof *m), *child = zeroed((size_t)t, sizeof *child);
    double *mono = zeroed((size_t)t, sizeof *mono);
    /* From the last level up, because a box reads its children's expansions from the stores that
       the pass before has written. */
    for (int l = last; l >= first; --l)
        for (int b = run->first_box[l]; b <= run->last_box[l]; ++b) {
            /* Boxes of other processes are left alone; where this process needs them,
               method_unpack fills their stores. */
            if (!emits(run, b) || run->owner[b] != run->rank) continue;
            memset(m, 0, (size_t)t * sizeof *m);
            /* At the last ACE level a box sums its points directly even when it has children,
               since no expansions exist below. */
            if (l == last || run->child_count[b] == 0) {
                double c[3];
                centre(run, b, c);
                for (int s = run->first_source[b]; s < run->first_source[b] + run->source_total[b];
                     ++s) {
                    const double *x = run->source_x + 3 * s;
                    /* Centre minus source is -rho, so the powers carry the sign of (-rho)^beta by
                       themselves. */
                    const double minus[3] = {c[0] - x[0], c[1] - x[1], c[2] - x[2]};
                    monomials(run, minus, 1, mono);
                    for (int i = 0; i < t; ++i) m[i] += run->source_q[s] * mono[i];
                }
            } else {
                for (int c = run->first_child[b]; c < run->first_child[b] + run->child_count[b];
                     ++c) {
                    const float *stored =
                        store(&run->ops.outgoing_a, &run->ops.has_outgoing_a, c + 1);
                    if (!stored) {
                        /* A child that holds only observers has no outgoing expansion and is
                           passed over; for one with sources the absence is an error. */
                        if (emits(run, c)) missing(e, "outgoing_a", c);
                        continue;
                    }
                    get(child, stored, t);
                    shift_up(run, l, octant_of(run, c), child, m);
                }
            }
            float *to = store(&run->ops.outgoing_a, &run->ops.has_outgoing_a, b + 1);
            if (to)
                put(to, m, t);
            else
                missing(e, "outgoing_a", b);
        }
    free(m);
    free(child);
    free(mono);
}

static void direction(const MethodRun *run, int d, double u[3]) {
    int32_t node[2];
    /* The library finds no node for the pole entries, so they get fixed vectors: +z for d = -1 and
       0, and -z for the two after the last direction. */
    if (!aceops_direction_node(d, run->o.theta_count, run->o.phi_count, node)) {
        u[0] = u[1] = 0;
        u[2] = d <= 0 ? 1 : -1;
        return;
    }
    const double t = run->theta[node[0] - 1], p = run->phi[node[1] - 1];
    u[0] = sin(t) * cos(p);
    u[1] = sin(t) * sin(p);
    u[2] = cos(t);
}

/* The quadrature weight of direction d: Gauss-Legendre in cos theta times
 * 2 pi / phi_count. The pole entries are no nodes (weight 0). */
static double weight(const MethodRun *run, int d) {
    /* The polar weights sum to 2 and each is used phi_count times, so the weights of all nodes
       together give 4 pi, the area of the sphere. */
    const double azimuth = 2 * pi / run->o.phi_count;
    int32_t node[2];
    if (aceops_direction_node(d, run->o.theta_count, run->o.phi_count, node))
        return run->polar_weight[node[0] - 1] * azimuth;
    /* With METHOD_BREAK_POLES a pole entry takes the weight of the nearest ring and so enters the
       quadrature. */
    if (!(run->o.breakage & METHOD_BREAK_POLES)) return 0;
    return run->polar_weight[d <= 0 ? 0 : run->o.theta_count - 1] * azimuth;
}

static int all_zero(const Complex *v, int n) {
    for (int i = 0; i < n; ++i)
        if (v[i] != 0) return 0;
    return 1;
}

/* The samples of box b of the hybrid level from the children this process
 * owns (all of them on one process):
 * S(d) = sum_o sum_alpha ace_to_wave(d, alpha, o) M~_alpha of child o, with
 * M~_alpha = M_alpha |alpha|!/alpha! = sum q (-rho)^alpha / alpha!, so that
 * S(d) = sum q exp(+jk u_d . (source - centre of b)). */
static Complex *sample_part(Evaluation *e, int b) {
    MethodRun *run = e->run;
    const int t = run->terms, n = run->directions + 4;
    Complex *s = zeroed((size_t)n, sizeof *s), *m = zeroed((size_t)t, sizeof *m);
    for (int c = run->first_child[b]; c < run->first_child[b] + run->child_count[b]; ++c) {
        if (run->owner[c] != run->rank) continue;
        const float *stored = store(&run->ops.outgoing_a, &run->ops.has_outgoing_a, c + 1);
        if (!stored) {
            if (emits(run, c)) missing(e, "outgoing_a", c);
            continue;
        }
        get(m, stored, t);
        /* The outgoing stores divide by |alpha|!, while ace_to_wave expects division by alpha!.
           METHOD_BREAK_NORMALISATION leaves this conversion out. */
        if (!(run->o.breakage & METHOD_BREAK_NORMALISATION))
            for (int i = 0; i < t; ++i) m[i] *= run->normalisation[i];
        const int o = octant_of(run, c);
        double *out = (double *)s;
        for (int i = 0; i < t; ++i) {
            /* The first index starts at -1, so entry 0 of the column and of the samples both
               belong to direction -1. */
            const float *v = at3(&run->fmm.ace_to_wave, -1, i + 1, o);
            const double cr = creal(m[i]), ci = cimag(m[i]);
            for (int d = 0; d < n; ++d) {
                out[2 * d] += v[2 * d] * cr - v[2 * d + 1] * ci;
                out[2 * d + 1] += v[2 * d] * ci + v[2 * d + 1] * cr;
            }
        }
    }
    free(m);
    return s;
}

/* Box b's samples complete: into waves_1, and read back as stored. */
static void finish_samples(Evaluation *e, int b) {
    MethodRun *run = e->run;
    const int n = run->directions + 4;
    float *to = wave_store(&run->fmm.waves_1, run->wave_flag_out, b + 1);
    if (to) {
        /* Reading the values back gives this process the same single-precision numbers that other
           processes receive for the box. */
        put(to, e->samples[b], n);
        get(e->samples[b], to, n);
    } else {
        missing(e, "waves_1", b);
    }
}

/* The samples of every box of the hybrid level that holds sources and
 * children of this process; complete where it holds all of them. */
static void own_samples(Evaluation *e) {
    MethodRun *run = e->run;
    const int h = run->o.fmm_level;
    for (int b = run->first_box[h]; b <= run->last_box[h]; ++b) {
        if (!emits(run, b) || !holds(run, run->rank, b)) continue;
        e->samples[b] = sample_part(e, b);
        /* When other processes hold children of the box too, these samples are only a part; the
           owner completes them in method_unpack. */
        if (run->holders[b] == (uint64_t)1 << run->rank) finish_samples(e, b);
    }
}

/* The samples of box b as the translations read them: its own, or a
 * ghost's from its owner. */
static const Complex *samples_of(Evaluation *e, int b) {
    /* Zeros stand in for the absent samples so that the translations can go on. They are kept, so
       the gap is counted once per box and not once per pair. */
    if (!e->samples[b]) {
        e->samples[b] = zeroed((size_t)e->run->directions + 4, sizeof(Complex));
        missing(e, "waves_1", b);
    }
    return e->samples[b];
}

/* What box a of the hybrid level receives, into waves_2: the samples of
 * each partner times the plane-wave translation of the pair. */
static const Complex *received_by(Evaluation *e, int a) {
    /* The children of box a all ask for the same samples, so the first call computes them and the
       later ones reuse them. */
    if (e->received[a]) return e->received[a];
    MethodRun *run = e->run;
    const int n = run->directions + 4, degree = run->o.wave_degree;
    Complex *r = zeroed((size_t)n, sizeof *r), *hankel = zeroed((size_t)degree + 1, sizeof *hankel);
    double ca[3], cc[3], x[3], u[3];
    centre(run, a, ca);
    for (int j = run->box_first_pair[a]; j < run->box_first_pair[a] + run->box_pairs[a]; ++j) {
        const int c = run->partner[j];
        if (!emits(run, c)) continue;
        const Complex *s = samples_of(e, c);
        centre(run, c, cc);
        const double sign = run->o.breakage & METHOD_BREAK_SIGN ? -1 : 1;
        /* X points from the partner's centre to the receiving one. METHOD_BREAK_SIGN turns it
           round, which changes the translation but not the distance. */
        for (int i = 0; i < 3; ++i) x[i] = sign * (ca[i] - cc[i]);
        /* The Hankel values depend on the distance alone, so they are computed once per pair and
           shared by all directions. */
        spherical_hankel2(degree, run->o.k * sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]), hankel);
        for (int d = -1; d <= run->directions + 2; ++d) {
            /* Directions of weight 0 would be ignored later anyway, so the pole entries normally
               stay zero and cost no translation. */
            if (weight(run, d) == 0) continue;
            direction(run, d, u);
            r[d + 1] += wave_translation(run->o.k, hankel, degree, u, x) * s[d + 1];
        }
    }
    float *to = wave_store(&run->fmm.waves_2, run->wave_flag_in, a + 1);
    if (to) {
        put(to, r, n);
        get(r, to, n);
    } else if (!all_zero(r, n)) {
        missing(e, "waves_2", a);
    }
    free(hankel);
    return e->received[a] = r;
}

/* The local expansion of box b, one part per level that carried it: the
 * parent's parts shifted down, the plane waves of the hybrid level turned
 * into Cartesian terms by wave_to_ace, the translations of b's own pairs. The
 * sum goes into incoming_a(b), as the next pass would read it. */
static const Complex *parts_of(Evaluation *e, int b) {
    /* Each box is computed once, however many leaves below it ask. A call goes up through the
       parents as far as the first ACE level, so the depth is bounded by the number of levels. */
    if (e->parts[b]) return e->parts[b];
    MethodRun *run = e->run;
    const int t = run->terms, l = run->level[b], first = run->o.first_level;
    /* Contributions are kept apart by the level that carried them, so that method_compare can give
       an error for each level. */
    Complex *p = zeroed((size_t)run->levels * t, sizeof *p);
    int inherited = 0, own = 0;
    const int o = octant_of(run, b);
    if (l > first) {
        const Complex *above = parts_of(e, run->parent[b]);
        /* The parent's parts come from levels above l; the part of level l is added from the
           translations below. Parts that are zero throughout are skipped and do not mark the box
           as inheriting. */
        for (int lev = 0; lev < l; ++lev) {
            if (all_zero(above + lev * t, t)) continue;
            shift_down(run, l - 1, o, above + lev * t, p + lev * t);
            /* 1 means that the parent has an incoming store, so this box should have one too; 2
               means that the parent has none, and its absence here is then no error. */
            inherited = flag(&run->ops.has_incoming_a, run->parent[b] + 1) == 1 ? 1 : 2;
        }
    } else if (run->hybrid) {
        const Complex *r = received_by(e, run->parent[b]);
        /* The plane waves count as the part of the hybrid level, although they first appear in the
           children of its boxes. */
        double *out = (double *)(p + run->o.fmm_level * t);
        for (int d = -1; d <= run->directions + 2; ++d) {
            /* Each direction contributes its received sample times its quadrature weight, which
               turns the integral over the sphere into this sum. */
            const double w = weight(run, d);
            if (w == 0 || r[d + 1] == 0) continue;
            const double cr = w * creal(r[d + 1]), ci = w * cimag(r[d + 1]);
            const float *v = at3(&run->fmm.wave_to_ace, 1, d, o);
            for (int i = 0; i < t; ++i) {
                out[2 * i] += v[2 * i] * cr - v[2 * i + 1] * ci;
                out[2 * i + 1] += v[2 * i] * ci + v[2 * i + 1] * cr;
            }
            inherited = 2;
        }
    }
    if (l <= run->o.last_level) {
        const ArrayDescriptor3 *op = block(&run->ops.translations, l);
        Complex *m = zeroed((size_t)t, sizeof *m);
        for (int j = run->box_first_pair[b]; j < run->box_first_pair[b] + run->box_pairs[b]; ++j) {
            const int c = run->partner[j];
            if (!emits(run, c)) continue;
            const float *stored = store(&run->ops.outgoing_a, &run->ops.has_outgoing_a, c + 1);
            if (!stored) {
                missing(e, "outgoing_a", c);
                continue;
            }
            get(m, stored, t);
            /* The slice of the operator follows from the form of the level: either the pair
               number, counted from 1 over the whole tree, or the offset between the two grid
               positions. */
            const int32_t third =
                aceops_translation_index(is_pair_list(run, l), j + 1, run->grid + 3 * b,
                                         run->grid + 3 * c, run->o.near_width);
            apply_dense(op, third, m, p + l * t, t);
            own = 1;
        }
        free(m);
    }
    if (own || inherited) {
        float *to = store(&run->ops.incoming_a, &run->ops.has_incoming_a, b + 1);
        if (to) {
            Complex *sum = zeroed((size_t)t, sizeof *sum);
            /* The store keeps the sum over all levels, since the library's layout has no room for
               separate parts. */
            for (int lev = 0; lev < run->levels; ++lev)
                for (int i = 0; i < t; ++i) sum[i] += p[lev * t + i];
            put(to, sum, t);
            free(sum);
        } else if (own || inherited == 1) {
            missing(e, "incoming_a", b);
        } else {
            ++e->hybrid_only_boxes;
        }
    }
    return e->parts[b] = p;
}

/* The level at which the interaction of two leaves is carried: the first
 * level whose ancestors are not near neighbours; -1: the near field. */
static int interaction_level(const MethodRun *run, int b, int c) {
    /* The search ends at the level of the shallower leaf; boxes still near there are summed
       directly. With width 1, x positions 0 and 3 at level 2 have ancestors 0 and 1, which are
       near, so level 2 carries the interaction. */
    const int deepest = run->level[b] < run->level[c] ? run->level[b] : run->level[c];
    for (int l = 1; l <= deepest; ++l)
        if (!near(run, run->ancestor[b * run->levels + l], run->ancestor[c * run->levels + l]))
            return l;
    return -1;
}

/* A maximum in which NaN wins and stays. A plain comparison with NaN is false and could drop it,
   hiding a broken value from the report. */
static double worse(double a, double b) { return isnan(a) || isnan(b) ? NAN : a > b ? a : b; }

static void level_kinds(const MethodRun *run, int *kind) {
    const MethodOptions *o = &run->o;
    for (int l = 0; l < run->levels; ++l) {
        /* Counts the pairs of the whole tree, so all processes classify a level alike. Callers
           test for kind >= METHOD_LEVEL_OFFSET to find the levels carried by operators, which ties
           them to the order of these constants. */
        const int pairs = run->last_pair[l] - run->first_pair[l] + 1;
        kind[l] = pairs == 0 ? METHOD_LEVEL_NONE
                  : l >= o->first_level && l <= o->last_level
                      ? (is_pair_list(run, l) ? METHOD_LEVEL_PAIR_LIST : METHOD_LEVEL_OFFSET)
                  : l == o->fmm_level && run->hybrid ? METHOD_LEVEL_HYBRID
                                                     : METHOD_LEVEL_DIRECT;
    }
}

/* The leaves holding sources, in box order; their count. */
static int emitting_leaves(const MethodRun *run, int *leaves) {
    int count = 0;
    for (int b = 0; b < run->box_count; ++b)
        if (run->child_count[b] == 0 && run->source_total[b] > 0) leaves[count++] = b;
    return count;
}

/* The leaves holding observers that are evaluated: all of them, or
 * `sample_boxes` spread evenly over them; their count. */
static int sampled_leaves(const MethodRun *run, int *leaves) {
    int *observing = zeroed((size_t)run->box_count, sizeof(int)), observing_count = 0;
    for (int b = 0; b < run->box_count; ++b)
        if (run->child_count[b] == 0 && run->observer_total[b] > 0)
            observing[observing_count++] = b;
    const int wanted = run->o.sample_boxes;
    /* A wish of 0 or less, or of more leaves than there are, selects all of them. */
    const int samples = wanted <= 0 || wanted > observing_count ? observing_count : wanted;
    /* The selection includes both ends: 4 of 10 leaves gives k * 9 / 3, or leaves 0, 3, 6 and 9. A
       single sample takes the first leaf, and the divisor 1 avoids dividing by zero. */
    for (int k = 0; k < samples; ++k)
        leaves[k] =
            observing[samples == observing_count ? k
                                                 : (int)((double)k * (observing_count - 1) /
                                                             (samples > 1 ? samples - 1 : 1) +
                                                         0.5)];
    free(observing);
    return samples;
}

/* ---- the steps, and what travels between processes ---------------------------- */

void method_upward(MethodRun *run) {
    /* Drops an evaluation left from an earlier pass. With several processes the exchanges follow
       this call, first the sample parts and then the expansions, because the second sends hybrid
       samples that the first completes. */
    free_evaluation(run);
    Evaluation *e = zeroed(1, sizeof *e);
    e->run = run;
    e->parts = zeroed((size_t)run->box_count, sizeof(Complex *));
    e->samples = zeroed((size_t)run->box_count, sizeof(Complex *));
    e->received = zeroed((size_t)run->box_count, sizeof(Complex *));
    run->evaluation = e;
    upward(e);
    if (run->hybrid) own_samples(e);
}

static int hybrid_box(const MethodRun *run, int b) {
    return run->hybrid && run->level[b] == run->o.fmm_level;
}

/* The boxes process `from` sends process `to` at a stage, in box order,
 * into `boxes` (when not null); their count. */
static int transfer_boxes(const MethodRun *run, int stage, int from, int to, int *boxes) {
    /* Sender and receiver apply the same rule to the same tree and so list the same boxes in the
       same order. The buffers therefore carry bare values without box numbers. */
    int count = 0;
    if (from == to) return 0;
    for (int b = 0; b < run->box_count; ++b) {
        if (!emits(run, b)) continue;
        const int sent =
            stage == METHOD_SAMPLE_PARTS
                ? hybrid_box(run, b) && run->owner[b] == to && holds(run, from, b)
                : translated(run, run->level[b]) && run->owner[b] == from && reads(run, to, b);
        if (!sent) continue;
        if (boxes) boxes[count] = b;
        ++count;
    }
    return count;
}

/* Complex values per box: samples at the hybrid level, terms elsewhere. */
static int values_of(const MethodRun *run, int b) {
    /* Both ends take the length from here, so the offsets in the buffers agree. */
    return hybrid_box(run, b) ? run->o.theta_count * run->o.phi_count + 4 : run->terms;
}

/* The store an expansion travels from or into: outgoing_a, or waves_1 at the
 * hybrid level; null when the box has none. */
static float *expansion_store(const MethodRun *run, int b) {
    return hybrid_box(run, b) ? wave_store(&run->fmm.waves_1, run->wave_flag_out, b + 1)
                              : store(&run->ops.outgoing_a, &run->ops.has_outgoing_a, b + 1);
}

void method_transfer_counts(const MethodRun *run, int stage, int *send_counts,
                            int *receive_counts) {
    int *boxes = zeroed((size_t)run->box_count, sizeof(int));
    for (int r = 0; r < run->ranks; ++r) {
        send_counts[r] = receive_counts[r] = 0;
        const int sent = transfer_boxes(run, stage, run->rank, r, boxes);
        /* Counts real numbers, two per complex value. They are doubles for the sample parts and
           floats for the expansions, so the caller must choose the element type by stage. */
        for (int i = 0; i < sent; ++i) send_counts[r] += 2 * values_of(run, boxes[i]);
        const int received = transfer_boxes(run, stage, r, run->rank, boxes);
        for (int i = 0; i < received; ++i) receive_counts[r] += 2 * values_of(run, boxes[i]);
    }
    free(boxes);
}

void method_pack(MethodRun *run, int stage, void *values) {
    Evaluation *e = run->evaluation;
    int *boxes = zeroed((size_t)run->box_count, sizeof(int));
    /* Both pointers start at the same buffer, and the stage decides which one advances. Blocks
       follow each other by receiving process, in ascending order. */
    double *parts = values;
    float *send = values;
    for (int r = 0; r < run->ranks; ++r) {
        const int count = transfer_boxes(run, stage, run->rank, r, boxes);
        for (int i = 0; i < count; ++i) {
            const int b = boxes[i], n = values_of(run, b);
            const float *from = expansion_store(run, b);
            if (stage == METHOD_SAMPLE_PARTS) {
                /* Sent in double precision, because these are partial sums that the owner still
                   has to add. */
                memcpy(parts, e->samples[b], (size_t)n * sizeof(Complex));
                parts += 2 * n;
                continue;
            }
            if (from) {
                memcpy(send, from, (size_t)n * 2 * sizeof *send);
            } else {
                /* Zeros fill the place of the missing box, so the values after it keep the
                   positions the receiver expects. */
                memset(send, 0, (size_t)n * 2 * sizeof *send);
                missing(e, hybrid_box(run, b) ? "waves_1" : "outgoing_a", b);
            }
            send += 2 * n;
        }
    }
    free(boxes);
}

void method_unpack(MethodRun *run, int stage, const void *values) {
    /* Has to run after method_upward, which creates the evaluation and the owner's own samples to
       which the parts are added. */
    Evaluation *e = run->evaluation;
    int *boxes = zeroed((size_t)run->box_count, sizeof(int));
    const double *parts = values;
    const float *received = values;
    for (int r = 0; r < run->ranks; ++r) {
        const int count = transfer_boxes(run, stage, r, run->rank, boxes);
        for (int i = 0; i < count; ++i) {
            const int b = boxes[i], n = values_of(run, b);
            if (stage == METHOD_SAMPLE_PARTS) {
                /* Another process's children of an owned box: add up. */
                for (int d = 0; d < n; ++d)
                    e->samples[b][d] += complex_of(parts[2 * d], parts[2 * d + 1]);
                parts += 2 * n;
                continue;
            }
            /* A ghost: its owner's values, as the owner stored them. */
            float *to = expansion_store(run, b);
            if (to)
                memcpy(to, received, (size_t)n * 2 * sizeof *to);
            else
                missing(e, hybrid_box(run, b) ? "waves_1" : "outgoing_a", b);
            /* The translations read hybrid samples from the evaluation and not from waves_1, so a
               ghost's values are needed in both places. */
            if (hybrid_box(run, b)) {
                free(e->samples[b]);
                e->samples[b] = zeroed((size_t)n, sizeof(Complex));
                get(e->samples[b], received, n);
            }
            received += 2 * n;
        }
    }
    free(boxes);
    /* The sums of a shared box are complete only after all senders have been read, so storing them
       waits until here. Boxes held by this process alone were finished in method_upward. */
    if (stage != METHOD_SAMPLE_PARTS || !run->hybrid) return;
    const int h = run->o.fmm_level;
    for (int b = run->first_box[h]; b <= run->last_box[h]; ++b)
        if (emits(run, b) && run->owner[b] == run->rank &&
            run->holders[b] != (uint64_t)1 << run->rank)
            finish_samples(e, b);
}

/* ---- the field at the observers ------------------------------------------------ */

/* The field of leaf b's sources at x, summed directly. */
static Complex direct_field(const MethodRun *run, int b, const double *x) {
    Complex g = 0;
    for (int s = run->first_source[b]; s < run->first_source[b] + run->source_total[b]; ++s)
        g += run->source_q[s] * green(x, run->source_x + 3 * s, run->o.k);
    return g;
}

int method_field_count(const MethodRun *run) {
    /* Gives the number of entries method_fields will write, from the same selection of leaves and
       the same test of ownership, so the caller can size the array. */
    int *leaves = zeroed((size_t)run->box_count, sizeof(int)), count = 0;
    const int sampled = sampled_leaves(run, leaves);
    for (int k = 0; k < sampled; ++k)
        if (run->owner[leaves[k]] == run->rank) count += run->observer_total[leaves[k]];
    free(leaves);
    return count;
}

static void parts_of_complex(double to[2], Complex z) {
    to[0] = creal(z);
    to[1] = cimag(z);
}

void method_fields(MethodRun *run, MethodField *fields, MethodReport *report) {
    /* A single process may call this directly. With several, the upward pass and both exchanges
       must come first, or the ghosts' expansions would be absent. */
    if (!run->evaluation) method_upward(run);
    Evaluation *e = run->evaluation;
    const int t = run->terms, levels = run->levels, last = run->o.last_level;
    int kind[METHOD_MAX_LEVELS];
    level_kinds(run, kind);
    int *emitting = zeroed((size_t)run->box_count, sizeof(int));
    int *sampled = zeroed((size_t)run->box_count, sizeof(int));
    const int emitting_count = emitting_leaves(run, emitting);
    const int samples = sampled_leaves(run, sampled);
    double *mono = zeroed((size_t)t, sizeof *mono);
    Complex *total = zeroed((size_t)t, sizeof *total);
    int *carried = zeroed((size_t)emitting_count, sizeof(int));
    MethodField *f = fields;
    for (int k = 0; k < samples; ++k) {
        const int b = sampled[k];
        if (run->owner[b] != run->rank) continue;
        /* A leaf below the last ACE level has no expansion of its own, so its ancestor on that
           level serves it. */
        const int at = run->ancestor[b * levels + (run->level[b] < last ? run->level[b] : last)];
        /* Must come before the store is read, since this call writes the box's incoming expansion. */
        const Complex *parts = parts_of(e, at);
        const float *stored = store(&run->ops.incoming_a, &run->ops.has_incoming_a, at + 1);
        if (stored) {
            get(total, stored, t);
        } else {
            /* Without a store the sum is formed from the parts in double precision, as for boxes
               reached by plane waves only. */
            memset(total, 0, (size_t)t * sizeof *total);
            for (int lev = 0; lev < levels; ++lev)
                for (int i = 0; i < t; ++i) total[i] += parts[lev * t + i];
        }
        /* The carrying level depends on the two leaves alone, so it is found once for all
           observers of the box. */
        for (int c = 0; c < emitting_count; ++c)
            carried[c] = interaction_level(run, b, emitting[c]);
        double c_at[3];
        /* The expansion is about the centre of `at`, which differs from the leaf's own centre when
           the leaf lies deeper. */
        centre(run, at, c_at);
        for (int i = run->first_observer[b]; i < run->first_observer[b] + run->observer_total[b];
             ++i, ++f) {
            const double *x = run->observer_x + 3 * i;
            const double rho[3] = {x[0] - c_at[0], x[1] - c_at[1], x[2] - c_at[2]};
            monomials(run, rho, 0, mono);
            Complex field[METHOD_MAX_LEVELS] = {0};
            Complex direct = 0, near_field = 0, from_store = 0;
            for (int lev = 0; lev < levels; ++lev)
                if (kind[lev] >= METHOD_LEVEL_OFFSET)
                    for (int m = 0; m < t; ++m) field[lev] += parts[lev * t + m] * mono[m];
            for (int m = 0; m < t; ++m) from_store += total[m] * mono[m];
            /* What no operator carries: the near field and the direct levels. */
            for (int c = 0; c < emitting_count; ++c) {
                const int s_box = emitting[c], lev = carried[c];
                /* Interactions carried by an operator are already in the expansion; adding their
                   direct sum would count them twice. */
                if (lev >= 0 && kind[lev] != METHOD_LEVEL_DIRECT) continue;
                const Complex g = direct_field(run, s_box, x);
                if (lev < 0)
                    near_field += g;
                else
                    direct += g;
            }
            memset(f, 0, sizeof *f);
            /* The index refers to the sorted observers, which is how method_compare finds the
               position again. */
            f->observer = i;
            f->box = b;
            for (int lev = 0; lev < levels; ++lev) parts_of_complex(f->part[lev], field[lev]);
            parts_of_complex(f->stored, from_store);
            parts_of_complex(f->near, near_field);
            parts_of_complex(f->direct, direct);
        }
    }
    report->missing_stores = e->missing_stores;
    memcpy(report->missing, e->missing, sizeof report->missing);
    report->hybrid_only_boxes = e->hybrid_only_boxes;
    /* The evaluation is used up here, so a second call computes the upward pass anew. The counts
       were copied into the report just before. */
    free_evaluation(run);
    free(emitting);
    free(sampled);
    free(mono);
    free(total);
    free(carried);
}

/* Recomputes directly what the operators carried and compares it level by level. Fields of one box
   must stand next to each other, because a change of box triggers the search for the carrying
   levels and the count of boxes. */
void method_compare(const MethodRun *run, const MethodField *fields, int count, MethodReport *r) {
    const MethodOptions *o = &run->o;
    const int levels = run->levels;
    r->levels = levels;
    r->ace_setup_seconds = run->ace_seconds;
    r->fmm_setup_seconds = run->fmm_seconds;
    level_kinds(run, r->kind);
    for (int l = 0; l < levels; ++l) {
        r->boxes[l] = run->last_box[l] - run->first_box[l] + 1;
        r->pairs[l] = run->last_pair[l] - run->first_pair[l] + 1;
        r->error[l] = r->scale[l] = 0;
    }
    r->near_scale = 0;
    r->observers_evaluated = r->boxes_evaluated = 0;
    int *emitting = zeroed((size_t)run->box_count, sizeof(int));
    const int emitting_count = emitting_leaves(run, emitting);
    int *carried = zeroed((size_t)emitting_count, sizeof(int));
    double worst[METHOD_MAX_LEVELS] = {0}, worst_far = 0, scale_far = 0, worst_total = 0,
           scale_total = 0;
    int box = -1;
    for (const MethodField *f = fields; f < fields + count; ++f) {
        if (f->box != box) {
            box = f->box;
            for (int c = 0; c < emitting_count; ++c)
                carried[c] = interaction_level(run, box, emitting[c]);
            ++r->boxes_evaluated;
        }
        const double *x = run->observer_x + 3 * f->observer;
        Complex field[METHOD_MAX_LEVELS] = {0}, direct[METHOD_MAX_LEVELS] = {0};
        for (int lev = 0; lev < levels; ++lev)
            field[lev] = complex_of(f->part[lev][0], f->part[lev][1]);
        const Complex exact = complex_of(f->direct[0], f->direct[1]);
        const Complex near_field = complex_of(f->near[0], f->near[1]);
        const Complex from_store = complex_of(f->stored[0], f->stored[1]);
        for (int c = 0; c < emitting_count; ++c) {
            const int s_box = emitting[c], lev = carried[c];
            /* The near field and the direct levels come from the fields as they are, so they need
               no second summation. */
            if (lev < 0 || r->kind[lev] == METHOD_LEVEL_DIRECT) continue;
            direct[lev] += direct_field(run, s_box, x);
        }
        Complex far = 0, far_direct = 0;
        for (int lev = 0; lev < levels; ++lev) {
            if (r->kind[lev] < METHOD_LEVEL_OFFSET) continue;
            /* Worst error and scale are separate maxima over the observers and may come from
               different ones. A worst difference of 1e-5 with a largest field of 2 gives a
               relative error of 5e-6. */
            worst[lev] = worse(worst[lev], cabs(field[lev] - direct[lev]));
            r->scale[lev] = worse(r->scale[lev], cabs(direct[lev]));
            far += field[lev];
            far_direct += direct[lev];
        }
        worst_far = worse(worst_far, cabs(far - far_direct));
        scale_far = worse(scale_far, cabs(far_direct));
        const Complex everything = far_direct + exact + near_field;
        /* The near and direct parts are the same on both sides, so the difference shows just the
           far field as read from the single-precision store, relative to the whole field. */
        worst_total = worse(worst_total, cabs(from_store + exact + near_field - everything));
        scale_total = worse(scale_total, cabs(everything));
        r->near_scale = worse(r->near_scale, cabs(near_field));
        ++r->observers_evaluated;
    }
    for (int lev = 0; lev < levels; ++lev)
        r->error[lev] = r->scale[lev] > 0 || isnan(worst[lev]) ? worst[lev] / r->scale[lev] : 0;
    r->far_error = scale_far > 0 || isnan(worst_far) ? worst_far / scale_far : 0;
    r->far_scale = scale_far;
    r->total_scale = scale_total;
    r->total_error = scale_total > 0 || isnan(worst_total) ? worst_total / scale_total : 0;
    r->hybrid_error = run->hybrid ? r->error[o->fmm_level] : 0;
    free(emitting);
    free(carried);
}

int method_evaluate(MethodRun *run, MethodReport *r) {
    /* Cleared first because method_fields and method_compare each fill their own members. This is
       the path for one process, with no exchange between the passes, and it needs method_set_up
       beforehand. */
    memset(r, 0, sizeof *r);
    const double start = now(run->library);
    method_upward(run);
    const int count = method_field_count(run);
    MethodField *fields = zeroed((size_t)count, sizeof *fields);
    method_fields(run, fields, r);
    method_compare(run, fields, count, r);
    free(fields);
    /* The time covers the direct sums of the comparison as well as the method itself. */
    r->evaluation_seconds = now(run->library) - start;
    /* 1 tells the caller that at least one needed store was absent; the accuracy is left to the
       errors in the report. */
    return r->missing_stores != 0;
}
