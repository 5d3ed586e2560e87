// FMM_ACE_ALGORITHM_1 and FMM_ACE_ALGORITHM_3 against the recording run time:
// switches, descriptor words, order of allocations and releases, per-box
// stores, refused releases, and inputs that break the host's promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fmm_records.h"
#include "recording_test.h"

namespace aceops {
namespace {

using test::FmmInput;
using test::HostRecords;
using test::Op;
using test::RecordingRuntime;

using FmmSetupReleaseTest = test::RecordingTest;

// Six directions, P = 2, boxes 7..12 with every kind of flag.
FmmInput typical() {
    FmmInput input;
    input.k = 1.5;
    input.order = 2;
    // Two theta values times three phi values give the 6 directions that the descriptor test below
    // uses as N.
    input.theta = {0.5, 2.0};
    input.phi = {0.1, 1.7, 3.9};
    // Row i belongs to box first_box + i and column s to waves_(s + 1). Only the value 1 gives a
    // box its three parts; 2, -1 and 0 must all be treated as not flagged. Here waves_1 is flagged
    // for boxes 7 and 11, waves_2 for 8 and 11, waves_3 for 9 and 11, waves_4 for 10 and 11, so
    // there are 8 flagged elements and 24 parts.
    input.flags = {{1, 0, 2, -1}, {0, 1, -1, 2}, {2, -1, 1, 0},
                   {-1, 2, 0, 1}, {1, 1, 1, 1},  {0, 0, 0, 0}};
    return input;
}

// The order here must match the pointer list in frame(), because the tests pair names and
// descriptors by index alone. It is also the order in which the frames are expected to be
// allocated and released.
const char *const frame_names[] = {"unit_r", "unit_theta", "unit_phi",
                                   "unit_x", "unit_y",     "unit_z"};

ArrayDescriptor2 &frame(FmmOperators &ops, int i) {
    ArrayDescriptor2 *frames[] = {&ops.unit_r, &ops.unit_theta, &ops.unit_phi,
                                  &ops.unit_x, &ops.unit_y,     &ops.unit_z};
    return *frames[i];
}
ArrayDescriptor1 &store(FmmOperators &ops, int s) {
    ArrayDescriptor1 *stores[] = {&ops.waves_1, &ops.waves_2, &ops.waves_3, &ops.waves_4};
    return *stores[s];
}
// b is a box number counted from first_box, not an offset from zero. The reference points into the
// block behind the store, so it may be used only while that block is live.
BoxWaves &box(FmmOperators &ops, int s, int b) { return test::at<BoxWaves>(store(ops, s), b); }
std::string box_name(int s, int b, int part) {
    return "waves_" + std::to_string(s + 1) + "(" + std::to_string(b) + ").part" +
           std::to_string(part);
}

// Every component as set-up must allocate it, in that order.
std::vector<std::string> expected_allocation_order(const FmmInput &input) {
    std::vector<std::string> names(std::begin(frame_names), std::end(frame_names));
    names.insert(names.end(), {"ace_to_wave", "wave_to_ace"});
    // The stores are handled in two passes, waves_1 with waves_2 and then waves_3 with waves_4.
    // Within a pass both arrays come first, because the part descriptors live inside their
    // elements. The parts then go box by box, not store by store: in the typical input waves_1(7),
    // waves_2(8), waves_1(11), waves_2(11), each with parts 1 to 3.
    for (int pass = 0; pass < 2; ++pass) {
        names.push_back("waves_" + std::to_string(2 * pass + 1));
        names.push_back("waves_" + std::to_string(2 * pass + 2));
        for (std::size_t i = 0; i < input.flags.size(); ++i)
            for (int s = 2 * pass; s < 2 * pass + 2; ++s)
                if (input.flags[i][static_cast<std::size_t>(s)] == 1)
                    for (int part = 1; part <= 3; ++part)
                        names.push_back(box_name(s, input.first_box + static_cast<int>(i), part));
    }
    return names;
}

std::vector<std::string> expected_release_order(const FmmInput &input) {
    std::vector<std::string> names(std::begin(frame_names), std::end(frame_names));
    names.insert(names.end(), {"ace_to_wave", "wave_to_ace"});
    // The same two passes as for allocation, but the parts now precede their arrays. Releasing
    // waves_1 first would take away the memory that holds the descriptors of its parts.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < input.flags.size(); ++i)
            for (int s = 2 * pass; s < 2 * pass + 2; ++s)
                if (input.flags[i][static_cast<std::size_t>(s)] == 1)
                    for (int part = 1; part <= 3; ++part)
                        names.push_back(box_name(s, input.first_box + static_cast<int>(i), part));
        names.push_back("waves_" + std::to_string(2 * pass + 1));
        names.push_back("waves_" + std::to_string(2 * pass + 2));
    }
    return names;
}

// Block address -> component name, read from the record after set-up.
std::map<const void *, std::string> component_names(FmmOperators &ops, const FmmInput &input) {
    // Must be built after set-up and before release, since a successful release sets the bases to
    // null and the blocks could no longer be named.
    std::map<const void *, std::string> names;
    for (int i = 0; i < 6; ++i) names[frame(ops, i).base] = frame_names[i];
    names[ops.ace_to_wave.base] = "ace_to_wave";
    names[ops.wave_to_ace.base] = "wave_to_ace";
    for (int s = 0; s < 4; ++s) {
        names[store(ops, s).base] = "waves_" + std::to_string(s + 1);
        for (std::size_t i = 0; i < input.flags.size(); ++i) {
            // The elements of boxes that are not flagged still hold the run time's fill bytes, so
            // their bases are not addresses and must not become keys.
            if (input.flags[i][static_cast<std::size_t>(s)] != 1) continue;
            const int b = input.first_box + static_cast<int>(i);
            BoxWaves &w = box(ops, s, b);
            names[w.part1.base] = box_name(s, b, 1);
            names[w.part2.base] = box_name(s, b, 2);
            names[w.part3.base] = box_name(s, b, 3);
        }
    }
    return names;
}

// Each row of dims is {extent, stride in bytes, lower bound}, first dimension first, and the
// number of rows is the expected rank. The base must be non-null even when an extent is 0, so an
// array without elements still needs a block of its own.
template <class D>
void expect_words(const D &d, int64_t element_length, std::vector<std::array<int64_t, 3>> dims,
                  const char *name) {
    EXPECT_EQ(d.element_length, element_length) << name;
    EXPECT_EQ(d.offset, 0) << name;
    EXPECT_EQ(d.flags, 0x40000005u) << name;
    EXPECT_EQ(d.rank, static_cast<int64_t>(dims.size())) << name;
    EXPECT_NE(d.base, nullptr) << name;
    for (std::size_t i = 0; i < dims.size(); ++i) {
        EXPECT_EQ(d.dim[i].extent, dims[i][0]) << name << " dim " << i + 1;
        EXPECT_EQ(d.dim[i].stride, dims[i][1]) << name << " dim " << i + 1;
        EXPECT_EQ(d.dim[i].lower, dims[i][2]) << name << " dim " << i + 1;
    }
}

TEST_F(FmmSetupReleaseTest, EitherSwitchOffMeansNoCallAndNoChange) {
    // Either switch alone is enough to stop the work, so both single cases are tried as well as
    // both off.
    const int32_t switches[][2] = {{0, 1}, {1, 0}, {0, 0}};  // settings, level
    for (const auto &sw : switches) {
        RecordingRuntime::reset();
        HostRecords r;
        test::install_fmm(r, typical());
        r.settings.enabled = sw[0];
        r.level.enabled = sw[1];
        auto before = r.snapshot();
        test::fmm_set_up(r);
        EXPECT_TRUE(RecordingRuntime::calls().empty()) << sw[0] << sw[1];
        EXPECT_TRUE(r.snapshot() == before) << sw[0] << sw[1];

        // A filled record is not released while a switch is off.
        r.settings.enabled = r.level.enabled = 1;
        // With both switches on the record is now really filled, which gives the release below
        // something it could wrongly free.
        test::fmm_set_up(r);
        const std::size_t calls = RecordingRuntime::calls().size();
        r.settings.enabled = sw[0];
        r.level.enabled = sw[1];
        // Taken after the switches are changed, so that the comparison shows only what the release
        // itself did.
        before = r.snapshot();
        test::fmm_release(r);
        EXPECT_EQ(RecordingRuntime::calls().size(), calls) << sw[0] << sw[1];
        EXPECT_TRUE(r.snapshot() == before) << sw[0] << sw[1];
        r.settings.enabled = r.level.enabled = -1;  // any nonzero logical
        test::fmm_release(r);
        // The blocks could only be freed by this last release, so zero live blocks also shows that
        // -1 counts as on.
        EXPECT_EQ(RecordingRuntime::live_blocks(), 0u);
    }
}

TEST_F(FmmSetupReleaseTest, DescriptorWordsOfEveryComponent) {
    HostRecords r;
    const FmmInput input = typical();
    test::install_fmm(r, input);
    // Read before set-up, so that the check below can tell a kept filler from a newly written
    // value.
    const auto reserved_filler = r.fmm.unit_r.reserved;
    test::fmm_set_up(r);

    const int64_t e = 10, m = 10, nb = 6, first = 7;  // N = 6, P = 2
    for (int i = 0; i < 6; ++i) {
        // A frame has 4-byte elements in 10 rows by 3 columns. Rows run from -1 to 8, and the next
        // column starts 4 * 10 = 40 bytes later, which makes 120 bytes in all.
        expect_words(frame(r.fmm, i), 4, {{e, 4, -1}, {3, 4 * e, 1}}, frame_names[i]);
        EXPECT_EQ(frame(r.fmm, i).reserved, reserved_filler) << "reserved is never written";
    }
    // Strides grow from the first dimension: 8, then 8 * 10 = 80, then 80 * 10 = 800 bytes. Both e
    // and m are 10 in this input, so the lower bounds, -1 for e and 1 for m, are what tells the
    // two dimensions apart here and in the swapped table below.
    expect_words(r.fmm.ace_to_wave, 8, {{e, 8, -1}, {m, 8 * e, 1}, {8, 8 * e * m, 0}},
                 "ace_to_wave");
    expect_words(r.fmm.wave_to_ace, 8, {{m, 8, 1}, {e, 8 * m, -1}, {8, 8 * m * e, 0}},
                 "wave_to_ace");
    for (int s = 0; s < 4; ++s) {
        // One element is a whole BoxWaves of 216 bytes, so neighbouring boxes are 216 bytes apart.
        // The array covers all six boxes from 7 on, flagged or not.
        expect_words(store(r.fmm, s), 216, {{nb, 216, first}}, "waves");
        for (std::size_t i = 0; i < input.flags.size(); ++i) {
            const int b = input.first_box + static_cast<int>(i);
            BoxWaves &w = box(r.fmm, s, b);
            if (input.flags[i][static_cast<std::size_t>(s)] == 1) {
                for (const ArrayDescriptor1 *part : {&w.part1, &w.part2, &w.part3}) {
                    expect_words(*part, 8, {{e, 8, -1}}, "part");
                    std::vector<unsigned char> zeros(8 * e, 0);
                    EXPECT_EQ(std::memcmp(part->base, zeros.data(), zeros.size()), 0)
                        << box_name(s, b, 1) << " is handed over zero-filled";
                }
            } else {
                // Untouched: the run time's fresh bytes, descriptors included.
                const auto *bytes = reinterpret_cast<const unsigned char *>(&w);
                // An assertion rather than an expectation, so that a wrongly touched element gives
                // one message and not one for each of its bytes.
                for (std::size_t j = 0; j < sizeof(BoxWaves); ++j)
                    ASSERT_EQ(bytes[j], test::poison_byte) << "waves_" << s + 1 << "(" << b << ")";
            }
        }
    }
    // Frames and tables are written in every entry.
    auto fully_written = [](const void *base, int64_t bytes) {
        // Memory is examined in 4-byte words, so an 8-byte entry counts as two and a half-written
        // one is noticed. A word still equal to the fill pattern means that nothing was stored
        // there.
        const auto *words = static_cast<const uint32_t *>(base);
        for (int64_t i = 0; i < bytes / 4; ++i)
            if (words[i] == 0xA5A5A5A5u) return false;
        return true;
    };
    // The sizes follow from the descriptors: 10 * 3 * 4 = 120 bytes for a frame, and 10 * 10 * 8 *
    // 8 = 6400 bytes for each table.
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(fully_written(frame(r.fmm, i).base, 12 * e)) << i;
    EXPECT_TRUE(fully_written(r.fmm.ace_to_wave.base, 64 * e * m));
    EXPECT_TRUE(fully_written(r.fmm.wave_to_ace.base, 64 * e * m));
}

TEST_F(FmmSetupReleaseTest, AllocationOrderScratchAndReleaseOrder) {
    HostRecords r;
    const FmmInput input = typical();
    test::install_fmm(r, input);
    test::fmm_set_up(r);
    // 36 names for the typical input: 6 frames, 2 tables, 4 stores and 24 parts. They are
    // collected now because the release further down clears the bases.
    const auto names = component_names(r.fmm, input);

    // Every allocation follows its own size check; the scratch comes between
    // the frames and the tables and is freed after the last component.
    std::vector<std::string> components;
    std::vector<uint64_t> scratch_sizes;
    std::vector<const void *> scratch;
    const auto &calls = RecordingRuntime::calls();
    std::size_t last_component = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto &c = calls[i];
        if (c.op == Op::allocate_component || c.op == Op::allocate_local) {
            // Guards the look at the preceding call; without it a log that starts with an
            // allocation would be read before its beginning.
            ASSERT_GT(i, 0u);
            EXPECT_EQ(calls[i - 1].op, Op::check_overflow);
            EXPECT_EQ(calls[i - 1].size, c.size);
        }
        if (c.op == Op::allocate_component) {
            // A block that no descriptor points to becomes "?", so the order comparison fails with
            // a readable list and at() does not throw.
            components.push_back(names.count(c.base) ? names.at(c.base) : "?");
            last_component = i;
        }
        if (c.op == Op::allocate_local) {
            EXPECT_EQ(components.size(), 6u) << "scratch after the frames, before the tables";
            scratch_sizes.push_back(c.size);
            scratch.push_back(c.base);
        }
    }
    EXPECT_EQ(components, expected_allocation_order(input));
    // first_position, last_position (0:2), three power tables (0:2), two
    // complex*16 vectors (1:10).
    EXPECT_EQ(scratch_sizes, (std::vector<uint64_t>{12, 12, 24, 24, 24, 160, 160}));
    std::vector<const void *> scratch_released;
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].op == Op::release) {
            EXPECT_GT(i, last_component);
            scratch_released.push_back(calls[i].base);
        }
    // Scratch goes back in the order it was taken, not in reverse.
    EXPECT_EQ(scratch_released, scratch);
    // Only the components may outlive set-up. Had a scratch block been left over, the count would
    // exceed the 36 names.
    EXPECT_EQ(RecordingRuntime::live_blocks(), names.size());

    // The log keeps growing across both calls, so the entries of the release start at this index.
    const std::size_t before = RecordingRuntime::calls().size();
    test::fmm_release(r);
    std::vector<std::string> released;
    for (std::size_t i = before; i < RecordingRuntime::calls().size(); ++i) {
        const auto &c = RecordingRuntime::calls()[i];
        ASSERT_EQ(c.op, Op::release) << "release only releases";
        EXPECT_EQ(c.flags, 0x40002u);
        released.push_back(names.count(c.base) ? names.at(c.base) : "?");
    }
    EXPECT_EQ(released, expected_release_order(input));
    EXPECT_EQ(RecordingRuntime::live_blocks(), 0u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(frame(r.fmm, i).base, nullptr);
        EXPECT_EQ(frame(r.fmm, i).flags, 0x4u);
    }
    for (const ArrayDescriptor3 *t : {&r.fmm.ace_to_wave, &r.fmm.wave_to_ace}) {
        EXPECT_EQ(t->base, nullptr);
        EXPECT_EQ(t->flags, 0x4u);
    }
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(store(r.fmm, s).base, nullptr);
        EXPECT_EQ(store(r.fmm, s).flags, 0x4u);
    }
}

TEST_F(FmmSetupReleaseTest, EmptyBoxRangeGivesEmptyStores) {
    // For last = 6 the count is 6 - 7 + 1 = 0. For last = 2 it would be -4, and the extent must
    // still be stored as 0 with the lower bound kept at 7.
    for (int last : {6, 2}) {  // first = 7
        RecordingRuntime::reset();
        HostRecords r;
        FmmInput input = typical();
        input.flags.clear();
        input.last_box = last;
        test::install_fmm(r, input);
        test::fmm_set_up(r);
        for (int s = 0; s < 4; ++s) expect_words(store(r.fmm, s), 216, {{0, 216, 7}}, "waves");
        // 6 frames, 2 tables and 4 stores. The stores are allocated although they have no
        // elements, and no parts follow.
        EXPECT_EQ(RecordingRuntime::calls_of(Op::allocate_component).size(), 12u);
        test::fmm_release(r);
        // The first 7 are the scratch blocks freed by set-up, the other 12 the components.
        EXPECT_EQ(RecordingRuntime::calls_of(Op::release).size(), 7u + 12u);
        EXPECT_EQ(RecordingRuntime::live_blocks(), 0u);
    }
}

TEST_F(FmmSetupReleaseTest, RefusedReleaseLeavesThatDescriptorAndGoesOn) {
    HostRecords r;
    const FmmInput input = typical();
    test::install_fmm(r, input);
    test::fmm_set_up(r);
    // Refuse a table, one part of box 7's waves_1 element, and waves_1 itself
    // (so that the part's descriptor stays readable).
    BoxWaves &w = box(r.fmm, 0, 7);
    const std::vector<const void *> refused = {r.fmm.ace_to_wave.base, w.part2.base,
                                               r.fmm.waves_1.base};
    // Copies, because the record itself is what the release may change; the byte comparison below
    // needs the state from before.
    const ArrayDescriptor3 table_before = r.fmm.ace_to_wave;
    const ArrayDescriptor1 part_before = w.part2, waves_1_before = r.fmm.waves_1;
    RecordingRuntime::refuse_releases([&](std::size_t, const void *base) {
        return std::find(refused.begin(), refused.end(), base) != refused.end();
    });
    // Set-up has already released its scratch, so the release is measured as a difference.
    const std::size_t before = RecordingRuntime::calls_of(Op::release).size();
    test::fmm_release(r);

    // A refusal must not shorten the sequence: all 36 releases are still attempted, each once.
    EXPECT_EQ(RecordingRuntime::calls_of(Op::release).size() - before,
              expected_release_order(input).size());
    EXPECT_EQ(std::memcmp(&r.fmm.ace_to_wave, &table_before, sizeof table_before), 0);
    EXPECT_EQ(std::memcmp(&w.part2, &part_before, sizeof part_before), 0);
    EXPECT_EQ(std::memcmp(&r.fmm.waves_1, &waves_1_before, sizeof waves_1_before), 0);
    EXPECT_EQ(RecordingRuntime::live_blocks(), refused.size());
    for (const void *base : refused) EXPECT_TRUE(RecordingRuntime::is_live(base));
    for (const ArrayDescriptor1 *part : {&w.part1, &w.part3}) {
        EXPECT_EQ(part->base, nullptr);
        EXPECT_EQ(part->flags, 0x4u);
    }
    // These two come directly after a refused component, wave_to_ace after ace_to_wave and waves_2
    // after waves_1, so their null bases show that the release went on.
    EXPECT_EQ(r.fmm.wave_to_ace.base, nullptr);
    EXPECT_EQ(r.fmm.waves_2.base, nullptr);
}

TEST_F(FmmSetupReleaseTest, ReleaseOfARecordNeverSetUpOrReleasedTwiceReadsNoElement) {
    // A flagged box at the FMM level, but no waves_1 array behind it: the
    // release makes its twelve calls with null bases and reads no element.
    struct Case {
        const char *what;
        bool set_up_first;
        int releases;
    };
    for (const Case &c : {Case{"never set up", false, 1}, Case{"released twice", true, 2}}) {
        RecordingRuntime::reset();
        HostRecords r;
        test::install_fmm(r, typical());
        std::memset(&r.fmm, 0, sizeof r.fmm);  // host-initialised: nothing allocated
        if (c.set_up_first) test::fmm_set_up(r);
        // Runs all releases but the last: none for the record never set up, one for the record
        // released twice. The last one is made below, where it can be measured.
        for (int i = 0; i < c.releases - 1; ++i) test::fmm_release(r);
        const auto before_bytes = r.snapshot();
        const std::size_t before = RecordingRuntime::calls_of(Op::release).size();
        test::fmm_release(r);
        const auto releases = RecordingRuntime::calls_of(Op::release);
        // 6 frames, 2 tables and 4 stores. The typical input flags eight elements, so following a
        // null store would show up as further calls or as a crash.
        ASSERT_EQ(releases.size() - before, 12u) << c.what;
        for (std::size_t i = before; i < releases.size(); ++i)
            EXPECT_EQ(releases[i].base, nullptr) << c.what << " call " << i - before;
        EXPECT_TRUE(r.snapshot() == before_bytes) << c.what << ": the run time refused every call";
        EXPECT_EQ(RecordingRuntime::live_blocks(), 0u) << c.what;
    }
}

}  // namespace
}  // namespace aceops
