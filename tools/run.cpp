/*
 * Sets up both sets of operators on a given octree, lists what they hold, checks them against
 * exact sums and releases them, timing each library call alone. HostOperators carries the records
 * from set-up through the checks to release, so the checks must run while it is still set up.
 * Random sources and observers drawn from the configuration's seed are sent through the stored
 * arrays, read element by element, and compared with sums in double precision. Further set-ups and
 * releases then add samples for the medians, and the run time's counters are read last so that
 * they cover all of them.
 */
#include "run.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <stdexcept>

#include "host_level.h"
#include "measuring.h"

namespace aceops::tool {

namespace {

using complex = std::complex<double>;
using Vec = std::array<double, 3>;
using Index = std::array<int, 3>;

// The larger error, NaN when either is: a NaN must not hide behind max.
double worse(double a, double b) { return std::isnan(a) || std::isnan(b) ? NAN : std::max(a, b); }

// ---- the packed multi-index order, as the header gives it

std::vector<Index> multi_indices(int order) {
    // The library numbers multi-indices from 1, so entry p of this list belongs to index p + 1 of
    // the operators. Every sum over terms below relies on that shift.
    std::vector<Index> list(static_cast<std::size_t>(aceops_term_count(order)));
    for (std::size_t p = 0; p < list.size(); ++p)
        aceops_multi_index(static_cast<int32_t>(p + 1), list[p].data());
    return list;
}

double factorial(int n) {
    double f = 1;
    for (int i = 2; i <= n; ++i) f *= i;
    return f;
}

double monomial(const Vec &v, const Index &a) {
    return std::pow(v[0], a[0]) * std::pow(v[1], a[1]) * std::pow(v[2], a[2]);
}

double multi_factorial(const Index &a) {
    return factorial(a[0]) * factorial(a[1]) * factorial(a[2]);
}

// The kernel exp(-i k d) / (4 pi d). It divides by the distance, so the two points must differ;
// the checks keep observers and sources in separated boxes.
complex green(const Vec &r, double k) {
    const double d = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    return std::polar(1.0, -k * d) / (4.0 * M_PI * d);
}

Vec add(Vec a, const Vec &b) {
    for (int i = 0; i < 3; ++i) a[i] += b[i];
    return a;
}
Vec sub(Vec a, const Vec &b) {
    for (int i = 0; i < 3; ++i) a[i] -= b[i];
    return a;
}

struct Point {
    Vec x;
    double q;
};

// Points uniform in a cube about centre, with charges between 0.5 and 1.5. Positive charges keep
// the total that wave_error divides by away from zero. The braces evaluate from left to right, so
// the draws come in the order x, y, z, charge.
std::vector<Point> points_in_box(std::mt19937 &rng, const Vec &centre, double edge, int count) {
    std::uniform_real_distribution<double> u(-0.5, 0.5), w(0.5, 1.5);
    std::vector<Point> points;
    for (int i = 0; i < count; ++i)
        points.push_back(
            {{centre[0] + edge * u(rng), centre[1] + edge * u(rng), centre[2] + edge * u(rng)},
             w(rng)});
    return points;
}

// out_i = sum_m op(i, m, third) in_m for one block of an OperatorBlock array.
std::vector<complex> apply(const ArrayDescriptor1 &blocks, int level, int third,
                           const std::vector<complex> &in) {
    // The input must be as long as the operator's first two extents. Those two count from 1, while
    // third is passed on as it is: a translation's index or a child octant.
    const ArrayDescriptor3 op = element<OperatorBlock>(blocks, level).op;
    std::vector<complex> out(in.size());
    for (std::size_t m = 0; m < in.size(); ++m)
        for (std::size_t i = 0; i < in.size(); ++i) {
            const std::complex<float> e = element<std::complex<float>>(op, i + 1, m + 1, third);
            out[i] += complex(e.real(), e.imag()) * in[m];
        }
    return out;
}

// ---- what was built

void list_ace(const AceOperators &ops, Result &r) {
    const int n = ops.term_count;
    for (int l = ops.first_level; l <= ops.last_level; ++l) {
        const auto op = element<OperatorBlock>(ops.translations, l).op;
        r.components.push_back(
            {"translations(" + std::to_string(l) + ")", shape_of(op), bytes_of(op)});
    }
    // Shifts are kept under the parent's level, so the last level has none: levels 3 to 5 list
    // shifts for 3 and 4 only.
    for (int l = ops.first_level; l < ops.last_level; ++l)
        for (const auto *a : {&ops.upward_shifts, &ops.downward_shifts}) {
            const auto op = element<OperatorBlock>(*a, l).op;
            const char *name = a == &ops.upward_shifts ? "upward_shifts(" : "downward_shifts(";
            r.components.push_back({name + std::to_string(l) + ")", shape_of(op), bytes_of(op)});
        }
    const struct {
        const char *name;
        const ArrayDescriptor1 *store, *flags;
    } stores[] = {{"outgoing_a", &ops.outgoing_a, &ops.has_outgoing_a},
                  {"outgoing_b", &ops.outgoing_b, &ops.has_outgoing_b},
                  {"incoming_a", &ops.incoming_a, &ops.has_incoming_a},
                  {"incoming_b", &ops.incoming_b, &ops.has_incoming_b}};
    // A store's figure is its descriptors, its flags and the arrays of the boxes whose flag is 1,
    // at 3 * 8 = 24 bytes a term. A built box of 20 terms thus adds 480 bytes. The max keeps a
    // negative term count from turning into a huge unsigned one.
    for (const auto &s : stores) {
        uint64_t built = 0;
        // Boxes are walked by the array's own lower bound, which need not be 0 or 1.
        const int64_t lo = s.flags->dim[0].lower, hi = lo + s.flags->dim[0].extent - 1;
        for (int64_t b = lo; b <= hi; ++b) built += element<int32_t>(*s.flags, b) == 1;
        const uint64_t bytes = bytes_of(*s.store) + bytes_of(*s.flags) +
                               built * 3 * 8 * static_cast<uint64_t>(std::max(n, 0));
        r.components.push_back(
            {std::string(s.name) + " + flags",
             std::to_string(s.store->dim[0].extent) + " boxes, " + std::to_string(built) + " built",
             bytes});
    }
}

void list_fmm(const FmmOperators &ops, const HostLevel &level, Result &r) {
    r.components.push_back({"ace_to_wave", shape_of(ops.ace_to_wave), bytes_of(ops.ace_to_wave)});
    r.components.push_back({"wave_to_ace", shape_of(ops.wave_to_ace), bytes_of(ops.wave_to_ace)});
    uint64_t frames = 0;
    for (const auto *f :
         {&ops.unit_r, &ops.unit_theta, &ops.unit_phi, &ops.unit_x, &ops.unit_y, &ops.unit_z})
        frames += bytes_of(*f);
    r.components.push_back({"unit_r .. unit_z", "6 x " + shape_of(ops.unit_r), frames});
    const ArrayDescriptor1 *waves[] = {&ops.waves_1, &ops.waves_2, &ops.waves_3, &ops.waves_4};
    // The flags of the wave stores belong to the host's level table, not to the operators, so
    // their bytes are left out of these rows.
    const ArrayDescriptor1 *flags[] = {&level.table.wave_flag_1, &level.table.wave_flag_2,
                                       &level.table.wave_flag_3, &level.table.wave_flag_4};
    const uint64_t part_bytes = 3 * 8 * static_cast<uint64_t>(ops.unit_r.dim[0].extent);
    for (int i = 0; i < 4; ++i) {
        // The bounds come from the waves but index the flags too, so each flag array must cover
        // the same boxes.
        const int64_t lo = waves[i]->dim[0].lower, hi = lo + waves[i]->dim[0].extent - 1;
        uint64_t built = 0;
        for (int64_t b = lo; b <= hi; ++b) built += element<int32_t>(*flags[i], b) == 1;
        r.components.push_back({"waves_" + std::to_string(i + 1),
                                std::to_string(waves[i]->dim[0].extent) + " boxes, " +
                                    std::to_string(built) + " built",
                                bytes_of(*waves[i]) + built * part_bytes});
    }
}

// ---- accuracy

struct FarField {
    // References to what run_configuration holds: use this only between set-up and release, while
    // the operators' arrays still exist.
    const UniformOctree &tree;
    const AceOperators &ops;
    const Config &c;
    std::vector<Index> alpha;

    // Box g spans g * e to (g + 1) * e along each axis, so grid (2, 0, 0) with edge 1 has its
    // centre at (2.5, 0.5, 0.5).
    Vec centre(int level, const std::array<int32_t, 3> &g) const {
        const double e = aceops_level_edge(c.box_edge, c.finest_level, level);
        return {(g[0] + 0.5) * e, (g[1] + 0.5) * e, (g[2] + 0.5) * e};
    }
    // Bit 0 of the octant moves the child along x, bit 1 along y and bit 2 along z. Octant 6 of
    // box (0, 0, 0) is therefore (0, 1, 1).
    static std::array<int32_t, 3> child_grid(std::array<int32_t, 3> g, int o) {
        return {2 * g[0] + (o & 1), 2 * g[1] + ((o >> 1) & 1), 2 * g[2] + ((o >> 2) & 1)};
    }
    // The set-up's method text is ten blanks (set_up below).
    int third_index(int level, int observer_box, int source_box) const {
        // The observer comes before the source in every call here. A pair number is looked up only
        // on a level that lists its pairs; elsewhere 0 takes its place and both grid positions are
        // still passed.
        const int pair_list =
            aceops_is_pair_list_level(level, tree.tree.root_level, c.first_level, "          ");
        const auto a = tree.grid(observer_box), b = tree.grid(source_box);
        return aceops_translation_index(
            pair_list, pair_list ? tree.pair_number(level, observer_box, source_box) : 0, a.data(),
            b.data(), c.near_width);
    }
    // Sums q (-rho)^alpha over the sources, divided by the factorial of the total degree. That is
    // not multi_factorial, which relative_error uses for the locals: index (1, 1, 0) is divided by
    // 2 here and by 1 there, so the two must not be exchanged.
    std::vector<complex> moments(const std::vector<Point> &sources, const Vec &about) const {
        std::vector<complex> m(alpha.size());
        for (const auto &s : sources) {
            const Vec rho = sub(s.x, about);
            const Vec minus = {-rho[0], -rho[1], -rho[2]};
            for (std::size_t p = 0; p < alpha.size(); ++p)
                m[p] += s.q * monomial(minus, alpha[p]) /
                        factorial(alpha[p][0] + alpha[p][1] + alpha[p][2]);
        }
        return m;
    }
    // Evaluates the local expansion at each observer and compares it with the direct sum. Dividing
    // by the largest direct value keeps an observer where the field nearly cancels from
    // dominating. A NaN at one observer survives worse and the division, and so reaches the
    // caller.
    double relative_error(const std::vector<complex> &locals, const Vec &about,
                          const std::vector<Point> &observers,
                          const std::vector<Point> &sources) const {
        double worst = 0, scale = 0;
        for (const auto &o : observers) {
            complex field = 0, direct = 0;
            const Vec rho = sub(o.x, about);
            for (std::size_t p = 0; p < alpha.size(); ++p)
                field += locals[p] * monomial(rho, alpha[p]) / multi_factorial(alpha[p]);
            for (const auto &s : sources) direct += s.q * green(sub(o.x, s.x), c.k);
            worst = worse(worst, std::abs(field - direct));
            scale = std::max(scale, std::abs(direct));
        }
        return worst / scale;
    }

    // Sources in a box of `level`, observers in a well-separated box of the
    // same level: moments, one translation, local evaluation.
    double translation_only(std::mt19937 &rng, int level) const {
        const int src = tree.box_at(level, {0, 0, 0});
        // The nearest box along x outside the near width: with near_width 1 it is (2, 0, 0), one
        // box away from touching the source's.
        const int obs = tree.box_at(level, {c.near_width + 1, 0, 0});
        // The edge doubles with each coarser level: with finest level 5, a box of level 3 is 4
        // box_edge wide.
        const double e = std::ldexp(c.box_edge, c.finest_level - level);
        const auto sources = points_in_box(rng, centre(level, tree.grid(src)), e, 16);
        const auto observers = points_in_box(rng, centre(level, tree.grid(obs)), e, 16);
        const auto locals = apply(ops.translations, level, third_index(level, obs, src),
                                  moments(sources, centre(level, tree.grid(src))));
        return relative_error(locals, centre(level, tree.grid(obs)), observers, sources);
    }

    // Child moments shifted up, translated at the parent level, shifted down.
    double through_shifts(std::mt19937 &rng, int parent_level) const {
        const int src = tree.box_at(parent_level, {0, 0, 0});
        const int obs = tree.box_at(parent_level, {c.near_width + 1, 0, 0});
        // Octant 6 for the source and 1 for the observer, so both shifts move the centre off the
        // parent's. With near_width 1 the children lie at (0, 1, 1) and (5, 0, 0) on the finer
        // grid.
        const int os = 6, oo = 1;
        const auto src_child = child_grid(tree.grid(src), os),
                   obs_child = child_grid(tree.grid(obs), oo);
        // The points fill the children, so this is the edge one level below the parent: box_edge
        // itself when the parent level is 4 and the finest is 5.
        const double e = std::ldexp(c.box_edge, c.finest_level - parent_level - 1);
        const auto sources = points_in_box(rng, centre(parent_level + 1, src_child), e, 16);
        const auto observers = points_in_box(rng, centre(parent_level + 1, obs_child), e, 16);
        auto m = moments(sources, centre(parent_level + 1, src_child));
        // The expansion's centre moves with each step: source child, source parent, observer
        // parent, observer child. The moments start about the first and the locals are evaluated
        // about the last.
        m = apply(ops.upward_shifts, parent_level, os, m);
        auto l = apply(ops.translations, parent_level, third_index(parent_level, obs, src), m);
        l = apply(ops.downward_shifts, parent_level, oo, l);
        return relative_error(l, centre(parent_level + 1, obs_child), observers, sources);
    }
};

// The unit vector of direction d. A number without a node on the theta and phi grid stands for a
// pole: +z for 0 and below, -z otherwise. Node numbers count from 1, hence the - 1 below.
Vec direction(const HostLevel &h, int d) {
    int32_t node[2];
    if (!aceops_direction_node(d, h.table.theta_count, h.table.phi_count, node))
        return {0, 0, d <= 0 ? 1.0 : -1.0};
    const double t = h.theta[static_cast<std::size_t>(node[0] - 1)],
                 p = h.phi[static_cast<std::size_t>(node[1] - 1)];
    return {std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)};
}

// Sources in a child of an FMM-level box: their Cartesian expansion turned
// into plane-wave samples by ace_to_wave, and samples turned back into a
// child's local expansion by wave_to_ace, against exact plane waves.
double wave_error(std::mt19937 &rng, const FmmOperators &ops, const HostLevel &h, const Config &c,
                  const std::vector<Index> &alpha) {
    const int n = h.direction_count[static_cast<std::size_t>(c.fmm_level)];
    const double child = std::ldexp(c.box_edge, c.finest_level - c.fmm_level - 1);
    double worst = 0;
    for (int o : {0, 5}) {
        // The child's centre seen from its parent's: octant 5 gives (0.5, -0.5, 0.5) times the
        // child's edge.
        const Vec r_o = {((o & 1) - 0.5) * child, (((o >> 1) & 1) - 0.5) * child,
                         (((o >> 2) & 1) - 0.5) * child};
        const auto sources = points_in_box(rng, {0, 0, 0}, child, 8);
        double total = 0;
        for (const auto &s : sources) total += s.q;
        // Runs two past each end of the 1 to n range, because the tables are read there as well.
        for (int d = -1; d <= n + 2; ++d) {
            const Vec kh = direction(h, d);
            complex sample = 0, exact = 0;
            for (const auto &s : sources) {
                const Vec minus = {-s.x[0], -s.x[1], -s.x[2]};
                for (std::size_t p = 0; p < alpha.size(); ++p) {
                    const auto e = element<std::complex<float>>(ops.ace_to_wave, d, p + 1, o);
                    sample += s.q * complex(e.real(), e.imag()) * monomial(minus, alpha[p]) /
                              multi_factorial(alpha[p]);
                }
                const Vec x = add(r_o, s.x);
                // The phase is taken about the parent's centre, hence r_o is added. Its sign is
                // plus here and minus for the way back below; each must match its table.
                exact += s.q * std::polar(1.0, c.k * (kh[0] * x[0] + kh[1] * x[1] + kh[2] * x[2]));
            }
            // Each exponential has modulus 1, so the exact sum is at most total, which makes this
            // a relative error. The way back compares with a single wave of modulus 1 and needs no
            // divisor.
            worst = worse(worst, std::abs(sample - exact) / total);
            // Back: the local expansion of the sample's plane wave about the child.
            const Vec rho = points_in_box(rng, {0, 0, 0}, child, 1)[0].x;
            complex local = 0;
            for (std::size_t p = 0; p < alpha.size(); ++p) {
                const auto e = element<std::complex<float>>(ops.wave_to_ace, p + 1, d, o);
                local += complex(e.real(), e.imag()) * monomial(rho, alpha[p]) /
                         multi_factorial(alpha[p]);
            }
            const Vec x = add(r_o, rho);
            worst =
                worse(worst, std::abs(local - std::polar(1.0, -c.k * (kh[0] * x[0] + kh[1] * x[1] +
                                                                      kh[2] * x[2]))));
        }
    }
    return worst;
}

// All descriptors start as zero bytes and only the inputs are filled in. term_count stays 0 here
// and is read once ace_setup has run.
AceOperators ace_record(const Config &c) {
    AceOperators ops;
    std::memset(&ops, 0, sizeof ops);
    ops.first_level = c.first_level;
    ops.last_level = c.last_level;
    ops.order = c.order;
    ops.enabled = 1;
    return ops;
}

// Both sets of operators of a configuration, as a host holds them.
struct HostOperators {
    AceOperators ace;
    HostLevel level;
    FmmOperators fmm;
};

// Sets up the ACE operators, then the hybrid level's; each timed alone.
std::array<double, 2> set_up(const Library &lib, const UniformOctree &tree, const Config &c,
                             HostOperators &o) {
    o.ace = ace_record(c);
    // The pair list of level root_level + 2 is meant: when that is the first
    // level, the keyword says so (nothing else changes).
    char method[10];
    // The keyword is padded with blanks to ten characters and has no terminating null, so it must
    // not be used as a C string.
    std::memset(method, ' ', sizeof method);
    if (c.first_level == tree.tree.root_level + 2) std::memcpy(method, "TRELK", 5);
    auto start = std::chrono::steady_clock::now();
    lib.ace_setup(&c.k, &tree.geometry, &tree.tree, &o.ace, method);
    const double ace_seconds = seconds_since(start);
    // Needs the term count that ace_setup has just left in the record, so it cannot move ahead of
    // that call. It falls between the two timed spans and counts in neither.
    build_host_level(o.level, tree, c.fmm_level, c.theta_count, c.phi_count, c.order,
                     o.ace.term_count, true);
    std::memset(&o.fmm, 0, sizeof o.fmm);
    start = std::chrono::steady_clock::now();
    lib.fmm_setup(&c.k, &tree.geometry, &tree.tree, &o.level.table, &o.level.settings, &o.fmm);
    return {ace_seconds, seconds_since(start)};
}

// Releases both in the same order; each timed alone.
std::array<double, 2> release(const Library &lib, const UniformOctree &tree, HostOperators &o) {
    auto start = std::chrono::steady_clock::now();
    lib.ace_release(&tree.tree, &o.ace);
    const double ace_seconds = seconds_since(start);
    start = std::chrono::steady_clock::now();
    lib.fmm_release(&tree.tree, &o.level.table, &o.level.settings, &o.fmm);
    return {ace_seconds, seconds_since(start)};
}

// One more set-up and release of both, timed alone, into the four lists.
void time_once(const Library &lib, const UniformOctree &tree, const Config &c,
               std::array<std::vector<double>, 4> &seconds) {
    // A new record each time, so nothing is carried over from an earlier pass.
    HostOperators o;
    const auto set = set_up(lib, tree, c, o);
    const auto released = release(lib, tree, o);
    seconds[0].push_back(set[0]);
    seconds[1].push_back(set[1]);
    seconds[2].push_back(released[0]);
    seconds[3].push_back(released[1]);
}

}  // namespace

Result run_configuration(const Library &lib, const UniformOctree &tree, const Config &config,
                         int repetitions) {
    Result r;
    const Config c = with_nodes(config);
    // Taken before the first set-up: the counters are reported as differences from here, which
    // leaves out blocks that were already live.
    const auto before = lib.runtime_statistics();
    HostOperators o;
    const auto set = set_up(lib, tree, c, o);
    const AceOperators &ops = o.ace;
    const FmmOperators &fmm = o.fmm;
    const HostLevel &level = o.level;
    r.ace_setup_seconds = set[0];
    r.fmm_setup_seconds = set[1];
    r.term_count = ops.term_count;
    r.directions = level.direction_count[static_cast<std::size_t>(c.fmm_level)];

    const auto built = lib.runtime_statistics();
    r.runtime_counts = lib.statistics != nullptr;
    r.runtime_bytes = built.live_bytes - before.live_bytes;
    r.runtime_blocks = built.live_blocks - before.live_blocks;
    list_ace(ops, r);
    list_fmm(fmm, level, r);
    for (const auto &component : r.components) r.component_bytes += component.bytes;

    // One generator serves all three checks in turn, so reordering them or changing a number of
    // points changes the later figures for the same seed.
    std::mt19937 rng(c.seed);
    const FarField far{tree, ops, c, multi_indices(c.order)};
    // Shifts need two ACE levels. With levels 3 to 5 the path goes from children on level 5
    // through translations on level 4; with one level alone only its translations can be checked.
    if (c.last_level > c.first_level) {
        r.far_field_path = "upward_shifts(" + std::to_string(c.last_level - 1) +
                           "), translations(" + std::to_string(c.last_level - 1) +
                           "), downward_shifts(" + std::to_string(c.last_level - 1) + ")";
        r.far_field_error = far.through_shifts(rng, c.last_level - 1);
        r.far_field_level = c.last_level - 1;
    } else {
        r.far_field_path = "translations(" + std::to_string(c.last_level) + ")";
        r.far_field_error = far.translation_only(rng, c.last_level);
        r.far_field_level = c.last_level;
    }
    // The edge at the coarsest level of the path, which the report multiplies by k: with box_edge
    // 1, finest level 5 and path level 4 it is 2.
    r.far_field_level_edge = std::ldexp(tree.geometry.box_edge, c.finest_level - r.far_field_level);
    r.translation_error = far.translation_only(rng, c.last_level);
    r.wave_error = wave_error(rng, fmm, level, c, far.alpha);

    // The last use of ops, fmm and far is above; from here on their arrays are gone.
    const auto released = release(lib, tree, o);
    r.ace_release_seconds = released[0];
    r.fmm_release_seconds = released[1];

    std::array<std::vector<double>, 4> seconds = {{{r.ace_setup_seconds},
                                                   {r.fmm_setup_seconds},
                                                   {r.ace_release_seconds},
                                                   {r.fmm_release_seconds}}};
    // Starts at 1 because the measured pass above is already the first sample; repetitions of 1 or
    // less adds none.
    for (int i = 1; i < repetitions; ++i) time_once(lib, tree, c, seconds);
    r.ace_setup_seconds = median(seconds[0]);
    r.fmm_setup_seconds = median(seconds[1]);
    r.ace_release_seconds = median(seconds[2]);
    r.fmm_release_seconds = median(seconds[3]);
    // Read after every pass, so a block left behind by one of the repetitions shows up too.
    const auto after = lib.runtime_statistics();
    r.live_after_release = after.live_blocks - before.live_blocks;
    r.refused_releases = after.refused_releases - before.refused_releases;
    return r;
}

}  // namespace aceops::tool
