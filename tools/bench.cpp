#include "bench.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "environment_setting.h"
#include "host_level.h"
#include "measuring.h"
#include "uniform_octree.h"

namespace aceops::tool {

namespace {

using clock = std::chrono::steady_clock;

// Sizes of the blocks a set-up handed to the host, in the order it made them.
std::vector<uint64_t> ace_blocks(const AceOperators &ops) {
    std::vector<uint64_t> sizes = {bytes_of(ops.translations)};
    for (int64_t l = ops.last_level; l >= ops.first_level; --l)
        sizes.push_back(bytes_of(element<OperatorBlock>(ops.translations, l).op));
    for (const ArrayDescriptor1 *shifts : {&ops.upward_shifts, &ops.downward_shifts}) {
        sizes.push_back(bytes_of(*shifts));
        for (int64_t l = ops.last_level - 1; l >= ops.first_level; --l)
            sizes.push_back(bytes_of(element<OperatorBlock>(*shifts, l).op));
    }
    // The stores' own arrays are allocated but never written (their
    // elements exist only where a flag says so): their flags are.
    for (const ArrayDescriptor1 *a :
         {&ops.has_outgoing_a, &ops.has_outgoing_b, &ops.has_incoming_a, &ops.has_incoming_b})
        sizes.push_back(bytes_of(*a));
    return sizes;
}

// With `stores`, the per-box stores' arrays too, whether written or not.
std::vector<uint64_t> fmm_blocks(const FmmOperators &ops, bool stores) {
    std::vector<uint64_t> sizes;
    for (const ArrayDescriptor2 *f :
         {&ops.unit_r, &ops.unit_theta, &ops.unit_phi, &ops.unit_x, &ops.unit_y, &ops.unit_z})
        sizes.push_back(bytes_of(*f));
    sizes.push_back(bytes_of(ops.ace_to_wave));
    sizes.push_back(bytes_of(ops.wave_to_ace));
    if (stores)
        for (const ArrayDescriptor1 *w : {&ops.waves_1, &ops.waves_2, &ops.waves_3, &ops.waves_4})
            sizes.push_back(bytes_of(*w));
    return sizes;
}

// Allocates blocks of these sizes on this thread, as the stand-in run time
// does (64-byte aligned), then writes every byte once with `threads`
// threads, each a contiguous share of the total, and frees them. Returns
// the seconds from the first allocation to the last byte written.
double write_fresh(const std::vector<uint64_t> &sizes, int threads) {
    const auto start = clock::now();
    std::vector<char *> blocks;
    uint64_t total = 0;
    for (uint64_t size : sizes) {
        const uint64_t rounded = std::max<uint64_t>(64, (size + 63) / 64 * 64);
        char *block = static_cast<char *>(std::aligned_alloc(64, rounded));
        if (block == nullptr) throw std::runtime_error("out of memory for the write baseline");
        blocks.push_back(block);
        total += size;
    }
    auto write_share = [&](int part) {
        const uint64_t from = total * part / threads, to = total * (part + 1) / threads;
        uint64_t offset = 0;
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            const uint64_t lo = std::max(from, offset), hi = std::min(to, offset + sizes[b]);
            if (lo < hi) std::memset(blocks[b] + (lo - offset), 0x5A, hi - lo);
            offset += sizes[b];
        }
    };
    std::vector<std::thread> team;
    for (int part = 1; part < threads; ++part) team.emplace_back(write_share, part);
    write_share(0);
    for (std::thread &t : team) t.join();
    const double seconds = seconds_since(start);
    for (char *block : blocks) std::free(block);
    return seconds;
}

uint64_t sum(const std::vector<uint64_t> &sizes) {
    uint64_t total = 0;
    for (uint64_t s : sizes) total += s;
    return total;
}

// A uniform octree to level 5 whose boxes hold no items, with the
// interaction pairs of level 2 alone: the set-up writes its operators and
// little else (the per-box phase walks the host's pairs, and costs what the
// tree costs, not what the output does).
struct BenchTree {
    UniformOctree octree{5, 1.0, 1};
    std::vector<int32_t> first_item, last_item, first_pair, last_pair;
    BenchTree() {
        first_item.assign(octree.box_count(), 1);
        last_item.assign(octree.box_count(), 0);
        for (ArrayDescriptor1 *d : {&octree.tree.first_item_a, &octree.tree.first_item_b})
            d->base = first_item.data();
        for (ArrayDescriptor1 *d : {&octree.tree.last_item_a, &octree.tree.last_item_b})
            d->base = last_item.data();
        first_pair.assign(6, 1);
        last_pair.assign(6, 0);
        first_pair[2] = octree.first_pair(2);
        last_pair[2] = octree.last_pair(2);
        octree.tree.first_pair.base = first_pair.data();
        octree.tree.last_pair.base = last_pair.data();
    }
    int64_t pairs_of_level_2() const { return last_pair[2] - first_pair[2] + 1; }
};

struct Sample {
    double setup;
    std::vector<uint64_t> sizes;
};

Sample ace_once(const Library &lib, BenchTree &t, int first, int last, int order, int threads) {
    AceOperators ops;
    std::memset(&ops, 0, sizeof ops);
    ops.first_level = first;
    ops.last_level = last;
    ops.order = order;
    ops.enabled = 1;
    char method[10];
    std::memset(method, ' ', sizeof method);
    Sample s;
    {
        const EnvironmentSetting setting("ACEOPS_NUM_THREADS", std::to_string(threads));
        const auto start = clock::now();
        lib.ace_setup(&bench_k, &t.octree.geometry, &t.octree.tree, &ops, method);
        s.setup = seconds_since(start);
    }
    s.sizes = ace_blocks(ops);
    lib.ace_release(&t.octree.tree, &ops);
    return s;
}

Sample fmm_once(const Library &lib, BenchTree &t, HostLevel &level, bool stores, int threads) {
    FmmOperators ops;
    std::memset(&ops, 0, sizeof ops);
    Sample s;
    {
        const EnvironmentSetting setting("ACEOPS_NUM_THREADS", std::to_string(threads));
        const auto start = clock::now();
        lib.fmm_setup(&bench_k, &t.octree.geometry, &t.octree.tree, &level.table, &level.settings,
                      &ops);
        s.setup = seconds_since(start);
    }
    s.sizes = fmm_blocks(ops, stores);
    lib.fmm_release(&t.octree.tree, &level.table, &level.settings, &ops);
    return s;
}

// Set-up and write side by side, repetition by repetition, so that the
// machine's load shifts both alike.
template <class Once>
void measure(BenchRow &row, int repetitions, Once once) {
    std::vector<double> setup_one, setup_many, write_one, write_many;
    for (int r = 0; r < repetitions; ++r) {
        const Sample one = once(1);
        row.bytes = sum(one.sizes);
        setup_one.push_back(one.setup);
        write_one.push_back(write_fresh(one.sizes, 1));
        const Sample many = once(row.threads);
        setup_many.push_back(many.setup);
        write_many.push_back(write_fresh(many.sizes, row.threads));
    }
    row.setup_one = median(setup_one);
    row.setup_many = median(setup_many);
    row.write_one = median(write_one);
    row.write_many = median(write_many);
}

}  // namespace

std::vector<BenchRow> run_bench(const Library &lib, const BenchOptions &o) {
    // Every large block comes straight from the kernel, for the set-ups
    // (the stand-in run time allocates with malloc in this process) and the
    // baseline alike: glibc would otherwise hand back warm memory that an
    // earlier repetition freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    const unsigned hardware = std::thread::hardware_concurrency();
    const int threads = o.threads > 0 ? o.threads : static_cast<int>(hardware ? hardware : 1);
    BenchTree tree;
    std::vector<BenchRow> rows;
    for (int order : o.orders) {
        BenchRow row;
        row.configuration = "ACE";
        row.order = order;
        row.near_width = 1;
        row.translations = aceops_offset_count(row.near_width);
        row.levels = 3;
        row.threads = threads;
        measure(row, o.repetitions, [&](int n) { return ace_once(lib, tree, 3, 5, order, n); });
        rows.push_back(row);
    }
    if (o.pair_order > 0) {
        BenchRow row;
        row.configuration = "ACE pairs";
        row.order = o.pair_order;
        row.near_width = 1;
        row.translations = tree.pairs_of_level_2();
        row.levels = 1;
        row.threads = threads;
        measure(row, o.repetitions,
                [&](int n) { return ace_once(lib, tree, 2, 2, o.pair_order, n); });
        rows.push_back(row);
    }
    if (o.fmm_order > 0) {
        // Level 4 with its per-box stores' arrays in the baseline, and the
        // tables alone at level 3: the arrays that set-up writes.
        struct Configuration {
            const char *name;
            int level;
            bool stores;
        };
        for (const Configuration &c :
             {Configuration{"FMM-ACE", 4, true}, {"FMM tables", 3, false}}) {
            HostLevel level;
            build_host_level(level, tree.octree, c.level, o.theta_count, o.phi_count, o.fmm_order,
                             aceops_term_count(o.fmm_order), false);
            BenchRow row;
            row.configuration = c.name;
            row.order = o.fmm_order;
            row.translations = int64_t{o.theta_count} * o.phi_count;
            row.threads = threads;
            measure(row, o.repetitions,
                    [&](int n) { return fmm_once(lib, tree, level, c.stores, n); });
            rows.push_back(row);
        }
    }
    return rows;
}

}  // namespace aceops::tool
