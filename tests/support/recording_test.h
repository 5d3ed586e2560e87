// The fixture of tests that watch the recording run time: each test starts
// from an empty record and leaves no block behind for the next one.
#ifndef ACEOPS_TESTS_RECORDING_TEST_H
#define ACEOPS_TESTS_RECORDING_TEST_H

#include <gtest/gtest.h>

#include "recording_runtime.h"

namespace aceops::test {

class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override { RecordingRuntime::reset(); }
    void TearDown() override { RecordingRuntime::reset(); }
};

}  // namespace aceops::test

#endif
