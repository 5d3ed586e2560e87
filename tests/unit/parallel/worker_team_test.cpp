// The threads of one set-up call: every item once, whatever the team size;
// errors come back to the caller.
#include "parallel/worker_team.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
    for (int threads : {1, 2, 7, 15}) {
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

TEST(WorkerTeamTest, ASetUpUsesOneThreadPerMebibyteOfOutput) {
    constexpr uint64_t mib = uint64_t{1} << 20;
    struct Case {
        int allowed;
        uint64_t bytes;
        int threads;
    };
    const Case cases[] = {
        {8, 0, 1},          {8, mib - 1, 1},        {8, mib, 2},
        {15, 10 * mib, 11}, {15, 10 * mib - 1, 10}, {3, 100 * mib, 3},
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

// Waits for `ready`, but not past the test's deadline: a failing test ends
// instead of hanging.
bool wait_until(const std::atomic<bool> &ready, std::chrono::steady_clock::time_point deadline) {
    while (!ready.load())
        if (std::chrono::steady_clock::now() > deadline) return false;
    return true;
}

std::chrono::steady_clock::time_point seconds_from_now(int seconds) {
    return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

TEST(WorkerTeamTest, APartOfAJobMayWaitForItemsOfAnEarlierPart) {
    // Items are handed out in order: an item of the second part waits for
    // "its" item of the first, which some worker holds already.
    for (int threads : {1, 3, 8}) {
        WorkerTeam team(threads);
        const auto deadline = seconds_from_now(10);
        constexpr int64_t n = 40;
        std::vector<std::atomic<bool>> ready(n);
        std::vector<int> seen(n, 0);
        parallel::JobPlan plan;
        plan.add(n, [&](int64_t item, int) { ready[static_cast<std::size_t>(item)].store(true); });
        plan.add(n, [&](int64_t item, int) {
            const std::size_t i = static_cast<std::size_t>(n - 1 - item);
            seen[i] = wait_until(ready[i], deadline) ? 1 : -1;
        });
        team.start(std::move(plan)).finish();
        for (int64_t i = 0; i < n; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], 1) << threads;
    }
}

TEST(WorkerTeamTest, ForEachBesideAStartedJobEndsBeforeIt) {
    // The job's items hold every worker until the items run beside it are
    // done: for_each must not wait for the job, and must run its items.
    for (int threads : {1, 2, 6}) {
        WorkerTeam team(threads);
        const auto deadline = seconds_from_now(10);
        std::atomic<bool> beside_done{false};
        std::atomic<int> held{0}, beside_runs{0};
        parallel::JobPlan plan;
        plan.add(threads - 1, [&](int64_t, int) {
            held.fetch_add(1);
            EXPECT_TRUE(wait_until(beside_done, deadline));
        });
        parallel::RunningJob job = team.start(std::move(plan));
        team.for_each(50, [&](int64_t, int) { beside_runs.fetch_add(1); });
        EXPECT_EQ(beside_runs.load(), 50) << threads;
        beside_done.store(true);
        job.finish();
        EXPECT_EQ(held.load(), threads - 1);
    }
}

TEST(WorkerTeamTest, AJobLeftUnfinishedEndsWithItsScope) {
    // The objects a job's tasks use are declared before it; leaving the
    // scope on an exception must end the job before they go.
    WorkerTeam team(4);
    std::vector<int> written(200, 0);
    try {
        parallel::JobPlan plan;
        plan.add(200, [&](int64_t item, int) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            written[static_cast<std::size_t>(item)] = 1;
        });
        parallel::RunningJob job = team.start(std::move(plan));
        throw std::runtime_error("the caller fails meanwhile");
    } catch (const std::runtime_error &) {
    }
    for (int w : written) ASSERT_EQ(w, 1);
    // Its error is rethrown by finish(), and the team goes on.
    parallel::JobPlan failing;
    failing.add(10, [](int64_t item, int) {
        if (item == 3) throw std::runtime_error("item 3");
    });
    parallel::RunningJob job = team.start(std::move(failing));
    EXPECT_THROW(job.finish(), std::runtime_error);
    std::atomic<int> again{0};
    team.for_each(10, [&](int64_t, int) { again.fetch_add(1); });
    EXPECT_EQ(again.load(), 10);
}

}  // namespace
}  // namespace aceops
