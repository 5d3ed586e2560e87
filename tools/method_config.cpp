/*
 * Turns a configuration and the tree options into the points and method options that a run needs.
 * Points come as flat x y z arrays, either drawn from a seeded generator or read from files and
 * shifted so that their smallest coordinates sit at the origin. The order of calls matters with
 * files: place_own_points() must run before points_of() and method_options(), because it stores
 * the shifted points, may set the box edge and replaces the point counts. The last functions put
 * into words which levels translate by pairs, asking the library's own predicate for each level.
 */
#include "method_config.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "option_rules.h"
#include "point_file.h"

namespace aceops::tool {

// The result borrows the vectors' storage, so this PointSets must outlive it and must not grow
// meanwhile. An empty imaginary part is passed as a null pointer, not as an array of zeros.
MethodPoints PointSets::sources() const {
    return {static_cast<int>(source_q.size()), source_x.data(), source_q.data(),
            source_q_imaginary.empty() ? nullptr : source_q_imaginary.data()};
}
// Observers carry no charges, so their count comes from the coordinates, three to a point, and
// both charge pointers are null.
MethodPoints PointSets::observers() const {
    return {static_cast<int>(observer_x.size() / 3), observer_x.data(), nullptr, nullptr};
}

// One generator state serves all draws: x, y, z and charge of each source, then x, y, z of each
// observer. The same configuration and counts therefore repeat the same points, while another
// number of sources also changes the observers.
PointSets uniform_points(const Config &c, int sources, int observers) {
    PointSets p;
    // The remainder lies in 0..2147483645, so adding 1 keeps the state from ever being zero. Seed
    // 0 gives state 1, and seed 1 gives 506952116.
    uint64_t state = 1 + 2654435761u * static_cast<uint64_t>(c.seed) % 2147483646u;
    // The root edge doubles the finest edge once per level: an edge of 0.5 with finest level 3
    // gives 0.5 x 8 = 4.
    const double side = std::ldexp(c.box_edge, c.finest_level);
    auto point = [&](std::vector<double> &x) {
        // The factor just below 1 keeps even a draw of 1 strictly inside the upper face of the
        // root box.
        for (int a = 0; a < 3; ++a) x.push_back(side * method_uniform(&state) * (1 - 1e-12));
    };
    for (int i = 0; i < sources; ++i) {
        point(p.source_x);
        // Only real charges are drawn. The imaginary vector stays empty, which sources() passes on
        // as null.
        p.source_q.push_back(0.5 + method_uniform(&state));
    }
    for (int i = 0; i < observers; ++i) point(p.observer_x);
    return p;
}

// One file is enough: the kind without a file is then still uniform, but it too lives in
// own.points.
bool uses_files(const CheckOptions &o) {
    return !o.own.source_file.empty() || !o.own.observer_file.empty();
}

// Works in a fixed order: read both files, find their common bounds, settle the box edge, draw the
// kind that has no file, then append the shifted file points. Call it only when uses_files()
// holds, since without any point the lower bounds stay infinite and would become the corner.
void place_own_points(Config &c, CheckOptions &o, bool edge_given) {
    OwnPoints &own = o.own;
    // "--source-file points.txt: line 3: ..."
    auto read = [](const char *option, const std::string &path) {
        // An empty path yields an empty PointFile, which adds nothing to the bounds below. A
        // failure is rethrown as the same type with the option's name in front, so the message
        // tells which of the two files is meant.
        try {
            return path.empty() ? PointFile{} : read_point_file(path);
        } catch (const PointFileError &error) {
            throw PointFileError(std::string(option) + " " + error.what());
        }
    };
    const PointFile sources = read("--source-file", own.source_file),
                    observers = read("--observer-file", own.observer_file);
    double low[3], high[3];
    // Starting at +infinity and -infinity lets the first point set both bounds on each axis.
    for (int a = 0; a < 3; ++a) {
        low[a] = std::numeric_limits<double>::infinity();
        high[a] = -low[a];
    }
    // Sources and observers share one root box, so both files widen the same bounds. Coordinates
    // are stored flat, which makes i % 3 the axis.
    for (const PointFile *f : {&sources, &observers})
        for (std::size_t i = 0; i < f->x.size(); ++i) {
            low[i % 3] = std::min(low[i % 3], f->x[i]);
            high[i % 3] = std::max(high[i % 3], f->x[i]);
        }
    // Stays 0 when all points coincide, and the fitted root box then gets edge 1. The axis kept in
    // `widest` serves only the error message.
    double extent = 0;
    int widest = 0;
    for (int a = 0; a < 3; ++a)
        if (high[a] - low[a] > extent) extent = high[a] - low[a], widest = a;
    // A given edge is only checked, while a missing one is derived. Points spanning 4 with finest
    // level 3 get a root edge of 4 x (1 + 1e-9), hence a finest edge just above 0.5.
    if (edge_given) {
        const double root = std::ldexp(c.box_edge, c.finest_level);
        // A span equal to the root edge is refused too, because the largest coordinate would then
        // lie on the upper face instead of inside. With edge 0.5 and finest level 3 the root is 4,
        // so a span of 3.9 passes and 4 does not.
        if (!(extent < root)) {
            char text[300];
            std::snprintf(text, sizeof text,
                          "the points span %.6g along %c, more than fits in the root box of edge "
                          "%.6g (--box-edge times 2^%d); give a larger --box-edge, or none to fit "
                          "the root box to the points",
                          extent, "xyz"[widest], root, c.finest_level);
            throw std::invalid_argument(text);
        }
    } else {
        // The smallest root box that holds the points, with room for the
        // largest coordinates to fall inside it.
        c.box_edge = std::ldexp(extent > 0 ? extent * (1 + 1e-9) : 1.0, -c.finest_level);
    }
    for (int a = 0; a < 3; ++a) own.corner[a] = low[a];
    PointSets &p = own.points;
    // This assignment replaces all of own.points, so it must come before the file points are
    // appended, and after the box edge is settled because the draws scale with it. A kind that has
    // a file asks for 0 uniform points.
    p = uniform_points(c, own.source_file.empty() ? o.sources : 0,
                       own.observer_file.empty() ? o.observers : 0);
    if (!own.source_file.empty()) {
        // Subtracting the corner puts the smallest coordinate of each axis at 0. Charges do not
        // depend on position and are taken over as read.
        for (std::size_t i = 0; i < sources.x.size(); ++i)
            p.source_x.push_back(sources.x[i] - low[i % 3]);
        p.source_q = sources.q;
        p.source_q_imaginary = sources.q_imaginary;
        // The option's count gives way to the file's, so later readers of o.sources see the number
        // of points in use.
        o.sources = sources.count();
    }
    if (!own.observer_file.empty()) {
        for (std::size_t i = 0; i < observers.x.size(); ++i)
            p.observer_x.push_back(observers.x[i] - low[i % 3]);
        o.observers = observers.count();
    }
}

// With files this copies what place_own_points() stored. Without them the points are drawn anew
// from the seed, so repeated calls agree as long as the configuration and counts do.
PointSets points_of(const Config &c, const CheckOptions &o) {
    return uses_files(o) ? o.own.points : uniform_points(c, o.sources, o.observers);
}

// The options write straight into `o`, which must therefore live until the command line has been
// parsed. Nothing here sets root_level_given: the caller has to, or method_options() ignores the
// value of --root-level.
void add_tree_options(CLI::App &command, CheckOptions &o) {
    const std::string columns =
        ": a point a line, x y z and optionally a charge re (im), separated by blanks or commas";
    follows(command
                .add_option("--source-file", o.own.source_file,
                            "the sources of the octree from this file" + columns +
                                " (charge 1 where none is given); the root box is fitted to the "
                                "points of both files")
                ->type_name("FILE"),
            file_name("the name of a file of points"));
    follows(command
                .add_option("--observer-file", o.own.observer_file,
                            "the observers from this file, the same columns (charges ignored)")
                ->type_name("FILE"),
            file_name("the name of a file of points"));
    follows(command.add_option("--leaf-capacity", o.leaf_capacity,
                               "split a box holding more points; 0 splits every box holding "
                               "points down to the finest level (default 0; 12 with a point "
                               "file, as the example host; plan without one: a full octree)"),
            whole_number(0, 10000000, "a whole number from 0 to 10000000 (0: split every box)"));
    command.add_flag("--pair-list", o.pair_list,
                     "level F lists its pairs (the method keyword TRELK) instead of offsets");
    // Root levels as far from the tree's levels as the library's level edges reach.
    follows(command.add_option("--root-level", o.root_level,
                               "the tree record's root_level: level root_level + 2 lists its "
                               "pairs, " +
                                   std::to_string(-ACEOPS_LARGEST_LEVEL_SPAN) + ".." +
                                   std::to_string(ACEOPS_LARGEST_LEVEL_SPAN) +
                                   " (default F - 3: offsets on every level)"),
            whole_number(-ACEOPS_LARGEST_LEVEL_SPAN, ACEOPS_LARGEST_LEVEL_SPAN));
}

// Value initialisation leaves fields not assigned here at their defaults. Without a given root
// level, F - 3 is used: the level listing its pairs would be F - 1, just outside F..L. For F = 2
// that is root_level -1 and level 1, whereas a given root_level of 0 makes level 2 list its pairs.
MethodOptions method_options(const Config &c, const CheckOptions &o) {
    MethodOptions m{};
    m.k = c.k;
    m.box_edge = c.box_edge;
    m.finest_level = m.deepest_level = c.finest_level;
    m.leaf_capacity = o.leaf_capacity;
    m.first_level = c.first_level;
    m.last_level = c.last_level;
    m.near_width = c.near_width;
    m.order = c.order;
    // Offset translations on every level unless asked otherwise.
    m.root_level = o.root_level_given ? o.root_level : c.first_level - 3;
    m.pair_list_first = o.pair_list ? 1 : 0;
    m.fmm_level = c.fmm_level;
    m.sample_boxes = o.boxes;
    // A negative level means there is no hybrid level, and the wave fields then stay zero.
    if (c.fmm_level >= 0) {
        // A degree of 0 counts as given; only a negative one asks for the default. That default
        // needs the edge of a box on the hybrid level: a finest edge of 0.25 with finest level 5
        // and hybrid level 3 gives 0.25 x 4 = 1.
        m.wave_degree = o.wave_degree >= 0
                            ? o.wave_degree
                            : method_default_wave_degree(
                                  c.k, std::ldexp(c.box_edge, c.finest_level - c.fmm_level));
        // The phi count builds on the theta count just chosen, so the order matters. Degree 10
        // with both open gives 11 and 22; a given theta count of 16 with phi open gives 32.
        m.theta_count = c.theta_count > 0 ? c.theta_count : m.wave_degree + 1;
        m.phi_count = c.phi_count > 0 ? c.phi_count : 2 * m.theta_count;
    }
    return m;
}

std::vector<int> pair_list_levels(const MethodOptions &m) {
    std::vector<int> levels;
    // The method text is ten characters wide, so the keyword is padded with blanks and its absence
    // is ten blanks.
    const char *method = m.pair_list_first ? "TRELK     " : "          ";
    for (int l = m.first_level; l <= m.last_level; ++l)
        if (aceops_is_pair_list_level(l, m.root_level, m.first_level, method)) levels.push_back(l);
    return levels;
}

// Two listed levels read "levels 2 and 3 by their pairs", a single one "level 2 by its pairs". The
// record in brackets shows the settings that led to this choice.
std::string translation_form(const MethodOptions &m) {
    const std::string record = "root_level = " + std::to_string(m.root_level) +
                               (m.pair_list_first ? ", method TRELK" : "");
    const auto lists = pair_list_levels(m);
    if (lists.empty()) return "every ACE level by offsets (" + record + ")";
    std::string levels;
    for (int l : lists) levels += (levels.empty() ? "" : " and ") + std::to_string(l);
    return (lists.size() > 1 ? "levels " + levels + " by their" : "level " + levels + " by its") +
           " pairs, the other ACE levels by offsets (" + record + ")";
}

}  // namespace aceops::tool
