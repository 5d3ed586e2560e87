// The threads of one set-up call: every item once, whatever the team size;
// errors come back to the caller; how many threads the host allows.
#include "parallel/worker_team.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "environment_variables.h"

namespace aceops {
namespace {

using parallel::WorkerTeam;

// Checks a WorkerTeam from the caller's side, and the thread count read from the environment. The
// team tests hand for_each a lambda taking an item and a worker number, then inspect what it
// recorded, which relies on for_each returning only after its items have ended. The thread-count
// test sets or clears two variables before each call and compares the number and the warning with
// a table.
TEST(WorkerTeamTest, RunsEveryItemOnceOnEveryTeamSize) {
    for (int threads : {1, 2, 7}) {
        WorkerTeam team(threads);
        // Several jobs on one team, of sizes below, at and above its size.
        for (int64_t count : {0, 1, 3, 7, 1000}) {
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
            // -1 marks an item no worker took. Plain ints are enough while each item runs once and
            // writes its own element; the run counters are atomic so that an item handed out twice
            // shows as 2.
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

TEST(WorkerTeamTest, ItemsRunOnDistinctWorkersAtOnce) {
    // Seven items that each wait for all seven to have started can only end
    // when seven workers hold them at the same time.
    WorkerTeam team(7);
    std::atomic<int> started{0};
    std::set<int> workers;
    std::mutex mutex;
    team.for_each(7, [&](int64_t, int worker) {
        {
            // The lock covers the insert alone: held through the wait below, it would keep the
            // other workers from inserting, and started would never reach 7.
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
    // Only an upper bound, since the number of items run after item 5 throws is left open.
    EXPECT_LE(runs.load(), 100);
    std::atomic<int> again{0};
    team.for_each(10, [&](int64_t, int) { again.fetch_add(1); });
    EXPECT_EQ(again.load(), 10);
}

class ThreadCountTest : public ::testing::Test {
protected:
    void TearDown() override {
        test::clear_variable("ACEOPS_NUM_THREADS");
        test::clear_variable("OMP_NUM_THREADS");
    }
};

// The first variable with a usable number wins. An empty value is passed over silently, but "0",
// "-1", "two" and "2x" bring a warning; "4,2" gives its first number, 4, and "99999" is held to
// 1024 without a warning.
TEST_F(ThreadCountTest, ReadsOurVariableThenOpenMPsThenTheHardware) {
    const int hardware = static_cast<int>(std::thread::hardware_concurrency());
    struct Case {
        const char *ours, *openmp;
        int expected;  // 0: the hardware's count
        bool warns;
    };
    const Case cases[] = {
        {nullptr, nullptr, 0, false}, {"3", nullptr, 3, false},   {"3", "5", 3, false},
        {nullptr, "5", 5, false},     {nullptr, "4,2", 4, false}, {"", "6", 6, false},
        {"0", "6", 6, true},          {"two", nullptr, 0, true},  {"2x", nullptr, 0, true},
        {nullptr, "-1", 0, true},     {"1", nullptr, 1, false},   {"99999", nullptr, 1024, false},
    };
    for (const Case &c : cases) {
        c.ours ? test::set_variable("ACEOPS_NUM_THREADS", c.ours)
               : test::clear_variable("ACEOPS_NUM_THREADS");
        c.openmp ? test::set_variable("OMP_NUM_THREADS", c.openmp)
                 : test::clear_variable("OMP_NUM_THREADS");
        std::string warning;
        const int got = parallel::configured_thread_count(&warning);
        // hardware_concurrency() may return 0 when the count is unknown; the expected result is
        // then 1.
        EXPECT_EQ(got, c.expected ? c.expected : (hardware > 0 ? hardware : 1))
            << (c.ours ? c.ours : "-") << " " << (c.openmp ? c.openmp : "-");
        EXPECT_EQ(!warning.empty(), c.warns) << warning;
        if (c.warns) {
            // Matches the ending both variable names share, so either one may be the variable
            // reported.
            EXPECT_NE(warning.find("_NUM_THREADS='"), std::string::npos) << warning;
        }
    }
}

}  // namespace
}  // namespace aceops
