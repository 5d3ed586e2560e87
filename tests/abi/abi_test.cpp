// Through the built libaceops.so: this executable defines the run time's five
// functions and exports them, like a host with its own Fortran run time, so
// the library must be served by them rather than by the stand-in.
#include <gtest/gtest.h>

#include "aceops/aceops.h"
#include "host_records.h"
#include "recording_runtime.h"

namespace {

using aceops::test::HostRecords;
using aceops::test::RecordingRuntime;

TEST(AbiTest, HostRunTimeServesTheLibrary) {
    RecordingRuntime::reset();
    HostRecords r;
    aceops::test::TreeShape shape;
    r.install(shape);
    r.set_ace(3, 2, 2);
    ACE_ALGORITHM_1(&r.k, &r.geometry, &r.tree, &r.ace, r.method);
    EXPECT_EQ(r.ace.term_count, 10);
    EXPECT_FALSE(RecordingRuntime::calls().empty());
    ACE_ALGORITHM_3_1(&r.tree, &r.ace);
    EXPECT_EQ(RecordingRuntime::live_blocks(), 0u);
    RecordingRuntime::reset();
}

TEST(AbiTest, DisabledEntryPointsCallNothing) {
    RecordingRuntime::reset();
    HostRecords r;
    r.ace.enabled = 0;
    r.settings.enabled = 0;
    r.level.enabled = 1;
    const auto before = r.snapshot();
    ACE_ALGORITHM_1(&r.k, &r.geometry, &r.tree, &r.ace, r.method);
    ACE_ALGORITHM_3_1(&r.tree, &r.ace);
    FMM_ACE_ALGORITHM_1(&r.k, &r.geometry, &r.tree, &r.level, &r.settings, &r.fmm);
    FMM_ACE_ALGORITHM_3(&r.tree, &r.level, &r.settings, &r.fmm);
    EXPECT_TRUE(RecordingRuntime::calls().empty());
    EXPECT_TRUE(r.snapshot() == before);
}

}  // namespace
