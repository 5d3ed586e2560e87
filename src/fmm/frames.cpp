#include "fmm/frames.h"

#include <array>
#include <initializer_list>

#include "boundary/field_names.h"
#include "boundary/message.h"
#include "kernels/single_precision.h"
#include "kernels/trigonometry.h"

namespace aceops::fmm {

using boundary::Finding;
using Vector = std::array<double, 3>;

namespace {

// Three of the six frame tables, filled by one pass over the directions.
struct FrameTables {
    ArrayDescriptor2 *first, *second, *third;
};

// The frame of a direction as its three stored vectors.
struct Frame {
    Vector first, second, third;
};

// Exact pole frames: north at -1 and 0, south at count + 1 and count + 2.
struct PoleFrames {
    Frame north_1, north_2, south_1, south_2;
};

constexpr PoleFrames pole_rows = {
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
    {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
    {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}},
};
constexpr PoleFrames pole_columns = {
    {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
    {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}},
    {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}},
};

// Rows: the direction's r, theta and phi unit vectors in Cartesian axes.
Frame rows(double st, double ct, double sp, double cp) {
    return {{st * cp, st * sp, ct}, {ct * cp, ct * sp, -st}, {-sp, cp, 0.0}};
}

// Columns: the Cartesian x, y and z unit vectors in the (r, theta, phi) frame.
Frame columns(double st, double ct, double sp, double cp) {
    return {{st * cp, ct * cp, -sp}, {st * sp, ct * sp, cp}, {ct, -st, 0.0}};
}

class FrameWriter {
public:
    FrameWriter(FrameTables tables, int64_t last) : tables_(tables), last_(last) {}

    // Directions outside -1..count + 2 exist only for inconsistent sizes:
    // dropped.
    // Returns false when a stored component is not finite.
    bool put(int64_t d, const Frame &f) const {
        if (d < -1 || d > last_) return true;
        return store_vector(*tables_.first, d, f.first) &
               store_vector(*tables_.second, d, f.second) &
               store_vector(*tables_.third, d, f.third);
    }

private:
    static bool store_vector(ArrayDescriptor2 &descriptor, int64_t d, const Vector &v) {
        const FrameTable table(descriptor);
        if (!table.served()) return true;
        bool finite = true;
        for (int axis = 0; axis < 3; ++axis) {
            finite &= !kernels::stores_non_finite(v[axis]);
            table(d, axis + 1) = kernels::to_single(v[axis]);
        }
        return finite;
    }
    FrameTables tables_;
    int64_t last_;
};

template <class MakeFrame>
Finding fill_frames(FrameTables tables, const PoleFrames &poles, MakeFrame make_frame,
                    const boundary::LevelView &level, const HybridSizes &sizes) {
    // Only reaches the host where the node counts leave directions unset.
    for (ArrayDescriptor2 *descriptor : {tables.first, tables.second, tables.third})
        FrameTable(*descriptor).zero_fill();
    Finding found;
    const FrameWriter writer(tables, sizes.last_direction);
    writer.put(-1, poles.north_1);
    writer.put(0, poles.north_2);

    // Nodes beyond the direction count are not the host's directions: the
    // walk stops there.
    const int64_t theta_count = level.theta_count();
    const int64_t phi_count = level.phi_count();
    if (phi_count > 0) {
        for (int64_t i = 1; i <= theta_count; ++i) {
            const int64_t g = (i - 1) * phi_count;
            if (g >= sizes.directions) break;
            double st, ct;
            kernels::sin_cos(level.theta(i), st, ct);
            for (int64_t j = 1; j <= phi_count && g + j <= sizes.directions; ++j) {
                double sp, cp;
                kernels::sin_cos(level.phi(j), sp, cp);
                if (!writer.put(g + j, make_frame(st, ct, sp, cp)))
                    found.keep(Finding::stored_value(boundary::message(
                        boundary::fmm_field::unit_r, " .. unit_z(", g + j,
                        ", :) is not finite: ", boundary::level_field::theta, "(", i, ") or phi(",
                        j, ") is not a finite angle; give finite angles in radians")));
            }
        }
    }

    // The south pole closes the array even when the node counts miss the
    // direction count.
    writer.put(sizes.directions + 1, poles.south_1);
    writer.put(sizes.directions + 2, poles.south_2);
    return found;
}

}  // namespace

Finding fill_frame_rows(const boundary::LevelView &level, const HybridSizes &sizes,
                        FmmOperators &ops) {
    return fill_frames({&ops.unit_r, &ops.unit_theta, &ops.unit_phi}, pole_rows, rows, level,
                       sizes);
}

Finding fill_frame_columns(const boundary::LevelView &level, const HybridSizes &sizes,
                           FmmOperators &ops) {
    return fill_frames({&ops.unit_x, &ops.unit_y, &ops.unit_z}, pole_columns, columns, level,
                       sizes);
}

}  // namespace aceops::fmm
