// The threads a set-up may use, read from the environment on every call.
#include "entry/environment.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "environment_variables.h"

namespace aceops {
namespace {

// Checks how entry::configured_thread_count chooses a thread count from two environment variables
// and the hardware. The variables belong to the whole process, so each case sets or clears both
// before the call, and the fixture clears them after the test.
class ThreadCountTest : public ::testing::Test {
protected:
    void TearDown() override {
        test::clear_variable("ACEOPS_NUM_THREADS");
        test::clear_variable("OMP_NUM_THREADS");
    }
};

TEST_F(ThreadCountTest, ReadsOurVariableThenOpenMPsThenTheHardware) {
    const int hardware = static_cast<int>(std::thread::hardware_concurrency());
    struct Case {
        const char *ours, *openmp;
        int expected;  // 0: the hardware's count
        bool warns;
    };
    // An empty value counts as unset and passes without a warning, whereas 0, a negative number, a
    // word or trailing letters warn and fall through to the next source. A list such as 4,2 gives
    // its first number, and 99999 is capped at 1024 silently.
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
        const int got = entry::configured_thread_count(&warning);
        // hardware_concurrency may return 0 when the count is unknown; one thread is expected
        // then.
        EXPECT_EQ(got, c.expected ? c.expected : (hardware > 0 ? hardware : 1))
            << (c.ours ? c.ours : "-") << " " << (c.openmp ? c.openmp : "-");
        EXPECT_EQ(!warning.empty(), c.warns) << warning;
        if (c.warns) {
            EXPECT_NE(warning.find("_NUM_THREADS='"), std::string::npos) << warning;
        }
    }
}

}  // namespace
}  // namespace aceops
