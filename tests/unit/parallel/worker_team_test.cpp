// The threads of one set-up call: every item once, whatever the team size;
// errors come back to the caller.
#include "parallel/worker_team.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace aceops {
namespace {

using parallel::WorkerTeam;

TEST(WorkerTeamTest, RunsEveryItemOnceOnEveryTeamSize) {
    for (int threads : {1, 2, 7}) {
        WorkerTeam team(threads);
        // Several jobs on one team, of sizes below, at and above its size.
        for (int64_t count : {0, 1, 3, 7, 1000}) {
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
            std::vector<int> worker_of(static_cast<std::size_t>(count), -1);
            team.for_each(count, [&](int64_t item, int worker) {
                runs[static_cast<std::size_t>(item)].fetch_add(1);
                worker_of[static_cast<std::size_t>(item)] = worker;
            });
            for (int64_t i = 0; i < count; ++i) {
                EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << threads << " " << i;
                EXPECT_GE(worker_of[static_cast<std::size_t>(i)], 0);
                EXPECT_LT(worker_of[static_cast<std::size_t>(i)], team.size());
            }
        }
    }
}

TEST(WorkerTeamTest, ASetUpUsesOneThreadPerTwoMebibytesOfOutput) {
    constexpr uint64_t mib = uint64_t{1} << 20;
    struct Case {
        int allowed;
        uint64_t bytes;
        int threads;
    };
    const Case cases[] = {
        {8, 0, 1},          {8, 2 * mib - 1, 1},  {8, 2 * mib, 2},
        {8, 10 * mib, 6},   {8, 10 * mib - 1, 5}, {3, 100 * mib, 3},
        {1, 1000 * mib, 1}, {15, UINT64_MAX, 15},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parallel::useful_threads(c.allowed, c.bytes), c.threads)
            << c.allowed << " threads allowed, " << c.bytes << " bytes";
}

TEST(WorkerTeamTest, ItemsRunOnDistinctWorkersAtOnce) {
    // Seven items that each wait for all seven to have started can only end
    // when seven workers hold them at the same time.
    WorkerTeam team(7);
    std::atomic<int> started{0};
    std::set<int> workers;
    std::mutex mutex;
    team.for_each(7, [&](int64_t, int worker) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            workers.insert(worker);
        }
        started.fetch_add(1);
        while (started.load() < 7) std::this_thread::yield();
    });
    EXPECT_EQ(workers.size(), 7u);
}

TEST(WorkerTeamTest, TheFirstErrorReachesTheCallerAndTheTeamGoesOn) {
    WorkerTeam team(3);
    std::atomic<int> runs{0};
    EXPECT_THROW(team.for_each(100,
                               [&](int64_t item, int) {
                                   runs.fetch_add(1);
                                   if (item == 5) throw std::runtime_error("item 5");
                               }),
                 std::runtime_error);
    EXPECT_LE(runs.load(), 100);
    std::atomic<int> again{0};
    team.for_each(10, [&](int64_t, int) { again.fetch_add(1); });
    EXPECT_EQ(again.load(), 10);
}

}  // namespace
}  // namespace aceops
