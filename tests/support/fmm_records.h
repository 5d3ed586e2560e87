// The hybrid's part of a host's records: the FMM level of LevelTable, the
// settings and the box range of that level, described with odd lower bounds
// and wide strides, plus readers for what set-up leaves in FmmOperators.
#ifndef ACEOPS_TESTS_FMM_RECORDS_H
#define ACEOPS_TESTS_FMM_RECORDS_H

#include <array>
#include <complex>
#include <optional>
#include <vector>

#include "aceops/aceops.h"
#include "descriptor_reader.h"
#include "host_records.h"

namespace aceops::test {

struct FmmInput {
    double k = 1.0;
    double box_edge = 1.0;
    int finest_level = 4;
    int fmm_level = 3;
    std::vector<double> theta, phi;
    std::optional<int> theta_count, phi_count;  // default: the node counts
    std::optional<int> direction_count;         // default: theta_count * phi_count
    int order = 1;
    std::optional<int> term_count;  // default: T(order)
    int first_box = 7;
    // Flags of wave_flag_1..4 for boxes first_box, first_box + 1, ...
    std::vector<std::array<int, 4>> flags;
    std::optional<int> last_box;  // default: the last flagged box
};

// Fills the records a hybrid set-up and release read. Level-indexed arrays
// hold -999 at every other level and the flag arrays hold 1 just outside
// the level's boxes, so reading the wrong cell shows.
inline void install_fmm(HostRecords &r, const FmmInput &input) {
    const int spacing = 2;
    r.k = input.k;
    r.geometry.box_edge = input.box_edge;
    r.geometry.finest_level = input.finest_level;

    const int theta_count = input.theta_count.value_or(static_cast<int>(input.theta.size()));
    const int phi_count = input.phi_count.value_or(static_cast<int>(input.phi.size()));
    const int n = input.direction_count ? *input.direction_count : theta_count * phi_count;
    const int last =
        input.last_box.value_or(input.first_box + static_cast<int>(input.flags.size()) - 1);

    const int level_lower = input.fmm_level - 2;
    auto by_level = [&](int value) {
        std::vector<int32_t> v(5, -999);
        v[2] = value;
        return v;
    };
    r.arena.vector(r.tree.first_box, level_lower, by_level(input.first_box), spacing);
    r.arena.vector(r.tree.last_box, level_lower, by_level(last), spacing);
    r.arena.vector(r.level.direction_count, level_lower, by_level(n), spacing);

    r.level.fmm_level = input.fmm_level;
    r.level.enabled = 1;
    r.level.theta_count = theta_count;
    r.level.phi_count = phi_count;
    r.arena.vector(r.level.theta, 1, input.theta.empty() ? std::vector<double>{0.0} : input.theta,
                   spacing);
    r.arena.vector(r.level.phi, 1, input.phi.empty() ? std::vector<double>{0.0} : input.phi,
                   spacing);

    ArrayDescriptor1 *flag_arrays[] = {&r.level.wave_flag_1, &r.level.wave_flag_2,
                                       &r.level.wave_flag_3, &r.level.wave_flag_4};
    for (int s = 0; s < 4; ++s) {
        std::vector<int32_t> values{1};
        for (const auto &f : input.flags) values.push_back(f[static_cast<std::size_t>(s)]);
        values.push_back(1);
        r.arena.vector(*flag_arrays[s], input.first_box - 1, values, spacing);
    }

    r.settings.enabled = 1;
    r.settings.order = input.order;
    const int p = input.order;
    r.settings.term_count = input.term_count ? *input.term_count : (p + 1) * (p + 2) * (p + 3) / 6;
}

inline void fmm_set_up(HostRecords &r) {
    FMM_ACE_ALGORITHM_1(&r.k, &r.geometry, &r.tree, &r.level, &r.settings, &r.fmm);
}
inline void fmm_release(HostRecords &r) {
    FMM_ACE_ALGORITHM_3(&r.tree, &r.level, &r.settings, &r.fmm);
}

inline std::array<float, 3> frame_vector(const ArrayDescriptor2 &table, int64_t d) {
    return {at<float>(table, d, 1), at<float>(table, d, 2), at<float>(table, d, 3)};
}

// ace_to_wave(d, m, o) and wave_to_ace(m, d, o), widened.
inline std::complex<double> ace_to_wave(const FmmOperators &ops, int64_t d, int64_t m, int o) {
    const auto v = at<std::complex<float>>(ops.ace_to_wave, d, m, o);
    return {v.real(), v.imag()};
}
inline std::complex<double> wave_to_ace(const FmmOperators &ops, int64_t m, int64_t d, int o) {
    const auto v = at<std::complex<float>>(ops.wave_to_ace, m, d, o);
    return {v.real(), v.imag()};
}

}  // namespace aceops::test

#endif
