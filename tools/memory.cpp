#include "memory.h"

#include <cstdio>
#include <fstream>
#include <vector>

namespace aceops::tool {

namespace {

uint64_t as_count(int64_t n) { return n > 0 ? static_cast<uint64_t>(n) : 0; }

// Elements of one family's outgoing and incoming stores, by the selection
// rule of the per-box phase: outgoing where a box holds items, incoming at
// the receiving box of a pair whose partner has an outgoing element, and
// below such a box down to the last level.
uint64_t built_elements(const UniformOctree &tree, int first, int last) {
    const std::size_t boxes = tree.box_count() + 1;  // by box number
    std::vector<char> outgoing(boxes, 0), incoming(boxes, 0);
    uint64_t built = 0;
    for (int l = first; l <= last; ++l)
        for (int b = tree.first_box(l); b <= tree.last_box(l); ++b)
            if (tree.holds_items(b)) outgoing[static_cast<std::size_t>(b)] = 1, ++built;
    for (int l = last; l >= first; --l)
        for (int j = tree.first_pair(l); j <= tree.last_pair(l); ++j) {
            const auto t = static_cast<std::size_t>(tree.receiving(j));
            if (outgoing[static_cast<std::size_t>(tree.partner(j))] && !incoming[t])
                incoming[t] = 1, ++built;
        }
    for (int l = first; l < last; ++l)
        for (int b = tree.first_box(l); b <= tree.last_box(l); ++b) {
            if (!incoming[static_cast<std::size_t>(b)]) continue;
            for (int c = tree.first_child_of(l, b); c < tree.first_child_of(l, b) + 8; ++c)
                if (!incoming[static_cast<std::size_t>(c)])
                    incoming[static_cast<std::size_t>(c)] = 1, ++built;
        }
    return built;
}

}  // namespace

uint64_t predicted_setup_bytes(const UniformOctree &tree, const Config &c) {
    constexpr uint64_t complex_bytes = 8, block_bytes = 120, store_bytes = 216, flag_bytes = 4;
    const uint64_t terms = as_count(aceops_term_count(c.order)),
                   square = terms * terms * complex_bytes;
    // The set-up's method text is ten blanks (run.cpp).
    uint64_t bytes = block_bytes * as_count(c.last_level - c.first_level + 1);
    for (int l = c.first_level; l <= c.last_level; ++l) {
        const int pair_list =
            aceops_is_pair_list_level(l, tree.tree.root_level, c.first_level, "          ");
        bytes += square * as_count(aceops_translation_count(pair_list, c.near_width,
                                                            tree.first_pair(l), tree.last_pair(l)));
    }
    const uint64_t parents = as_count(c.last_level - c.first_level);
    bytes += 2 * (block_bytes * parents + square * 8 * parents);
    const uint64_t range =
        as_count(int64_t{tree.last_box(c.last_level)} - tree.first_box(c.first_level) + 1);
    bytes += 4 * (store_bytes + flag_bytes) * range;
    // Families A and B see the same items in this tree.
    bytes += 2 * built_elements(tree, c.first_level, c.last_level) * 3 * complex_bytes * terms;

    const uint64_t directions = as_count(int64_t{c.theta_count} * c.phi_count + 4);
    const uint64_t level_boxes =
        as_count(int64_t{tree.last_box(c.fmm_level)} - tree.first_box(c.fmm_level) + 1);
    bytes += 2 * complex_bytes * directions * terms * 8;        // ace_to_wave, wave_to_ace
    bytes += 6 * 4 * directions * 3;                            // the frames
    bytes += 4 * store_bytes * level_boxes;                     // waves_1 .. waves_4
    bytes += 2 * level_boxes * 3 * complex_bytes * directions;  // flagged: waves_1, waves_2
    return bytes;
}

std::optional<uint64_t> available_memory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    std::string unit;
    while (meminfo >> key >> kib >> unit)
        if (key == "MemAvailable:") return kib * 1024;
    return std::nullopt;
}

std::string human_bytes(uint64_t bytes) {
    const char *units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 4) value /= 1024, ++unit;
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return text;
}

}  // namespace aceops::tool
