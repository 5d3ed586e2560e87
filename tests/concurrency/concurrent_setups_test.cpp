// Set-ups and releases of distinct records on several host threads at once,
// through libaceops.so and the stand-in run time, give byte for byte what
// the same calls give one after another, with any number of internal
// threads. Built with ThreadSanitizer in the test command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "aceops/aceops.h"
#include "aceops_hostrt.h"
#include "fmm_records.h"
#include "host_records.h"
#include "output_bytes.h"

namespace {

using aceops::test::Bytes;
using aceops::test::HostRecords;
using aceops::test::TreeShape;

// Job j: levels 2..3 of a small tree, P = 1 + j % 3, its own k; an FMM
// level 2 of 3 x 4 directions. Distinct jobs give distinct operators.
TreeShape job_tree() {
    TreeShape shape;
    shape.root_level = 0;  // level 2 lists pairs
    shape.finest_level = 3;
    for (int i = 0; i < 3; ++i) shape.add_box(2, {i, 0, 0});
    for (int parent = 1; parent <= 3; ++parent) {
        const int first = shape.add_box(3, {2 * (parent - 1), 0, 0});
        shape.add_box(3, {2 * (parent - 1) + 1, 1, 0});
        shape.box(parent).first_child = first;
        shape.box(parent).last_child = first + 1;
    }
    for (int b : {1, 4, 5}) shape.box(b).items_a = 1;
    for (int b : {3, 9}) shape.box(b).items_b = 2;
    shape.pairs[2] = {{1, 3}, {3, 1}, {2, 1}};
    shape.pairs[3] = {{8, 4}, {9, 5}};
    return shape;
}

Bytes run_job(int job) {
    Bytes out;
    {
        HostRecords r;
        r.k = 0.4 + 0.1 * job;
        r.install(job_tree());
        r.set_ace(2, 3, 1 + job % 3);
        r.clear_ace_components();
        ACE_ALGORITHM_1(&r.k, &r.geometry, &r.tree, &r.ace, r.method);
        out = aceops::test::ace_output_bytes(r.ace);
        ACE_ALGORITHM_3_1(&r.tree, &r.ace);
    }
    HostRecords r;
    aceops::test::FmmInput input;
    input.k = 0.7 + 0.05 * job;
    input.fmm_level = 2;
    input.theta = {0.4, 1.5, 2.6};
    input.phi = {0.1, 1.7, 3.3, 4.9};
    input.order = 1 + job % 3;
    input.flags = {{1, 0, 1, 1}, {0, 1, 2, 1}, {1, 1, 0, -1}};
    aceops::test::install_fmm(r, input);
    std::memset(&r.fmm, 0, sizeof r.fmm);
    aceops::test::fmm_set_up(r);
    const Bytes fmm = aceops::test::fmm_output_bytes(r.fmm, r.level, 7, 9);
    out.insert(out.end(), fmm.begin(), fmm.end());
    aceops::test::fmm_release(r);
    return out;
}

TEST(ConcurrentSetUps, DistinctRecordsOnSeveralThreadsMatchSerialRuns) {
    constexpr int jobs = 16, host_threads = 4, rounds = 4;
    unsetenv("ACEOPS_NUM_THREADS");
    std::vector<Bytes> serial;
    for (int j = 0; j < jobs; ++j) serial.push_back(run_job(j));
    for (int j = 1; j < jobs; ++j) ASSERT_NE(serial[j], serial[0]) << "jobs must differ";
    ASSERT_EQ(aceops_hostrt_live_blocks(), 0u);

    // The variable is set while no other thread runs.
    for (const char *internal : {"1", "3"}) {
        setenv("ACEOPS_NUM_THREADS", internal, 1);
        std::vector<std::vector<int>> mismatches(host_threads);
        std::vector<std::thread> threads;
        for (int t = 0; t < host_threads; ++t)
            threads.emplace_back([&, t] {
                for (int round = 0; round < rounds; ++round)
                    for (int j = t; j < jobs; j += host_threads)
                        if (run_job(j) != serial[static_cast<std::size_t>(j)])
                            mismatches[static_cast<std::size_t>(t)].push_back(j);
            });
        for (std::thread &thread : threads) thread.join();
        for (int t = 0; t < host_threads; ++t)
            EXPECT_TRUE(mismatches[static_cast<std::size_t>(t)].empty())
                << "thread " << t << ", ACEOPS_NUM_THREADS=" << internal;
        EXPECT_EQ(aceops_hostrt_live_blocks(), 0u) << "ACEOPS_NUM_THREADS=" << internal;
    }
    unsetenv("ACEOPS_NUM_THREADS");
}

}  // namespace
