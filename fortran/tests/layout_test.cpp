// The Fortran module's types against the C header, the single source of the
// layouts: every component at the header's offset with the header's size,
// and every type of the same size; the stand-in run time's statistics too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "aceops/aceops.h"
#include "aceops/aceops_hostrt.h"

// The callbacks carry no context argument, so whatever the Fortran side reports has to land in a
// global, `fortran`, which the tests read afterwards. The suite's set-up makes the one call here
// that fills it: `component` receives record name, member name, offset and size, `record` receives
// a type name and two sizes. The header's half comes from offsetof and sizeof in the two tables
// below. One test checks those tables against themselves, the other two compare them with the
// reported values, matching by name.
extern "C" void report_fortran_layout(void (*component)(const char *, const char *, size_t, size_t),
                                      void (*record)(const char *, size_t, size_t));

namespace {

// One member of one struct, used for both sides of the comparison. The strings are copies, so a
// reported entry does not depend on the caller's character buffers after the callback returns.
struct Field {
    std::string record;
    std::string name;
    size_t offset;
    size_t size;
};

struct Record {
    std::string name;
    size_t size;
};

// clang-format off
#define FIELD(T, f) Field{#T, #f, offsetof(T, f), sizeof(T::f)}
// The # operator turns the type's spelling into the lookup key, so the Fortran side must report
// exactly the same spelling, case included.
#define RECORD(T) Record{#T, sizeof(T)}

// Every member of every struct of the header, padding included.
const std::vector<Field> header_fields = {
    FIELD(ArrayDimension, extent), FIELD(ArrayDimension, stride), FIELD(ArrayDimension, lower),
    FIELD(ArrayDescriptor1, base), FIELD(ArrayDescriptor1, element_length),
    FIELD(ArrayDescriptor1, offset), FIELD(ArrayDescriptor1, flags), FIELD(ArrayDescriptor1, rank),
    FIELD(ArrayDescriptor1, reserved), FIELD(ArrayDescriptor1, dim),
    FIELD(ArrayDescriptor2, base), FIELD(ArrayDescriptor2, element_length),
    FIELD(ArrayDescriptor2, offset), FIELD(ArrayDescriptor2, flags), FIELD(ArrayDescriptor2, rank),
    FIELD(ArrayDescriptor2, reserved), FIELD(ArrayDescriptor2, dim),
    FIELD(ArrayDescriptor3, base), FIELD(ArrayDescriptor3, element_length),
    FIELD(ArrayDescriptor3, offset), FIELD(ArrayDescriptor3, flags), FIELD(ArrayDescriptor3, rank),
    FIELD(ArrayDescriptor3, reserved), FIELD(ArrayDescriptor3, dim),
    FIELD(TreeGeometry, host_bytes_0), FIELD(TreeGeometry, box_edge),
    FIELD(TreeGeometry, host_bytes_56), FIELD(TreeGeometry, finest_level),
    FIELD(TreeGeometry, host_bytes_64), FIELD(TreeGeometry, box_coordinates),
    FIELD(TreeGeometry, host_bytes_504), FIELD(TreeGeometry, near_width),
    FIELD(TreeGeometry, host_bytes_868),
    FIELD(BoxRanges, root_level), FIELD(BoxRanges, host_bytes_4), FIELD(BoxRanges, first_box),
    FIELD(BoxRanges, last_box), FIELD(BoxRanges, first_descendant),
    FIELD(BoxRanges, last_descendant), FIELD(BoxRanges, coordinate_row),
    FIELD(BoxRanges, first_item_a), FIELD(BoxRanges, last_item_a), FIELD(BoxRanges, first_item_b),
    FIELD(BoxRanges, last_item_b), FIELD(BoxRanges, host_bytes_712), FIELD(BoxRanges, pair_boxes),
    FIELD(BoxRanges, first_pair), FIELD(BoxRanges, last_pair),
    FIELD(LevelTable, host_bytes_0), FIELD(LevelTable, fmm_level), FIELD(LevelTable, enabled),
    FIELD(LevelTable, host_bytes_12), FIELD(LevelTable, theta_count), FIELD(LevelTable, theta),
    FIELD(LevelTable, phi_count), FIELD(LevelTable, host_bytes_100), FIELD(LevelTable, phi),
    FIELD(LevelTable, direction_count), FIELD(LevelTable, host_bytes_248),
    FIELD(LevelTable, wave_flag_1), FIELD(LevelTable, wave_flag_2), FIELD(LevelTable, wave_flag_3),
    FIELD(LevelTable, wave_flag_4),
    FIELD(FmmSettings, host_bytes_0), FIELD(FmmSettings, enabled), FIELD(FmmSettings, order),
    FIELD(FmmSettings, term_count),
    FIELD(AceopsHostrtStatistics, allocations), FIELD(AceopsHostrtStatistics, releases),
    FIELD(AceopsHostrtStatistics, refused_releases), FIELD(AceopsHostrtStatistics, live_blocks),
    FIELD(AceopsHostrtStatistics, live_bytes), FIELD(AceopsHostrtStatistics, peak_bytes),
    FIELD(OperatorBlock, op),
    FIELD(BoxExpansion, part1), FIELD(BoxExpansion, part2), FIELD(BoxExpansion, part3),
    FIELD(AceOperators, first_level), FIELD(AceOperators, last_level), FIELD(AceOperators, enabled),
    FIELD(AceOperators, order), FIELD(AceOperators, term_count), FIELD(AceOperators, host_bytes_20),
    FIELD(AceOperators, translations), FIELD(AceOperators, host_bytes_96),
    FIELD(AceOperators, upward_shifts), FIELD(AceOperators, downward_shifts),
    FIELD(AceOperators, outgoing_a), FIELD(AceOperators, incoming_a),
    FIELD(AceOperators, outgoing_b), FIELD(AceOperators, incoming_b),
    FIELD(AceOperators, has_outgoing_a), FIELD(AceOperators, has_incoming_a),
    FIELD(AceOperators, has_outgoing_b), FIELD(AceOperators, has_incoming_b),
    FIELD(BoxWaves, part1), FIELD(BoxWaves, part2), FIELD(BoxWaves, part3),
    FIELD(FmmOperators, ace_to_wave), FIELD(FmmOperators, wave_to_ace), FIELD(FmmOperators, unit_r),
    FIELD(FmmOperators, unit_x), FIELD(FmmOperators, unit_theta), FIELD(FmmOperators, unit_y),
    FIELD(FmmOperators, unit_phi), FIELD(FmmOperators, unit_z), FIELD(FmmOperators, waves_1),
    FIELD(FmmOperators, waves_2), FIELD(FmmOperators, waves_3), FIELD(FmmOperators, waves_4),
};
// clang-format on

const std::vector<Record> header_records = {
    RECORD(ArrayDimension),   RECORD(ArrayDescriptor1),
    RECORD(ArrayDescriptor2), RECORD(ArrayDescriptor3),
    RECORD(TreeGeometry),     RECORD(BoxRanges),
    RECORD(LevelTable),       RECORD(FmmSettings),
    RECORD(OperatorBlock),    RECORD(BoxExpansion),
    RECORD(AceOperators),     RECORD(BoxWaves),
    RECORD(FmmOperators),     RECORD(AceopsHostrtStatistics),
};

// `fields` keeps the record and member names inside each value as well as in the key, so the
// reverse check can match on them without splitting the key.
struct FortranLayout {
    std::map<std::string, Field> fields;                       // by "record.field"
    std::map<std::string, std::pair<size_t, size_t>> records;  // c_sizeof, storage_size
    std::vector<std::string> duplicates;
};

FortranLayout fortran;

// A second report of the same key overwrites the first in the map, which alone would hide it; the
// key is therefore noted in `duplicates` before the assignment.
void on_component(const char *record, const char *field, size_t offset, size_t size) {
    const std::string key = std::string(record) + "." + field;
    if (fortran.fields.count(key) != 0) fortran.duplicates.push_back(key);
    fortran.fields[key] = Field{record, field, offset, size};
}

// Both sizes are later compared with sizeof, so both must arrive in bytes. Fortran's storage_size
// counts bits: a 24-byte type gives 192 and has to be divided by 8 before it is passed.
void on_record(const char *record, size_t sizeof_bytes, size_t storage_bytes) {
    fortran.records[record] = {sizeof_bytes, storage_bytes};
}

// GoogleTest runs this set-up once before the suite's first test, so the tests share one report
// and only read it.
class FortranLayoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Start from an empty layout: when the suite is repeated in one process (--gtest_repeat),
        // entries left from the previous round would make every component count as a duplicate.
        fortran = FortranLayout{};
        report_fortran_layout(on_component, on_record);
    }
};

// Without this the table below could miss a member and the comparison with
// the module would not notice.
TEST_F(FortranLayoutTest, HeaderTableCoversEveryByteOfEveryRecord) {
    // Only records listed in header_records are walked, so a new struct needs its RECORD entry as
    // well as its FIELD entries.
    for (const Record &record : header_records) {
        std::vector<Field> members;
        for (const Field &f : header_fields)
            if (f.record == record.name) members.push_back(f);
        // Sorting by offset frees the check from the order in which the table lists the members.
        std::sort(members.begin(), members.end(),
                  [](const Field &a, const Field &b) { return a.offset < b.offset; });
        // `end` is the first byte not yet accounted for. With a 4-byte member at 0 and an 8-byte
        // one at 8, the second is expected at 4 and fails, which shows a gap of 4 bytes; an offset
        // below `end` would show an overlap.
        size_t end = 0;
        for (const Field &f : members) {
            EXPECT_EQ(f.offset, end) << record.name << "." << f.name << " does not follow on";
            // Continue from the member's real offset, not from the expected one, so that one gap
            // gives one failure and not one for each member after it.
            end = f.offset + f.size;
        }
        // Catches what the loop cannot: a missing last member, trailing padding, or a record with
        // no entries at all, where `end` is still 0.
        EXPECT_EQ(end, record.size) << record.name << " has bytes no member accounts for";
    }
}

TEST_F(FortranLayoutTest, EveryComponentLiesWhereTheHeaderPutsIt) {
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty vector.
    EXPECT_TRUE(fortran.duplicates.empty()) << fortran.duplicates.front() << " reported twice";
    for (const Field &f : header_fields) {
        const auto it = fortran.fields.find(f.record + "." + f.name);
        if (it == fortran.fields.end()) {
            ADD_FAILURE() << f.record << "." << f.name << " is missing from the Fortran module";
            // There is no entry to dereference; going on lets one run list every missing member.
            continue;
        }
        EXPECT_EQ(it->second.offset, f.offset) << f.record << "." << f.name << " offset";
        EXPECT_EQ(it->second.size, f.size) << f.record << "." << f.name << " size";
    }
    // The opposite direction: the loop above looks up header members only, so a component that
    // exists just in the module would pass it unnoticed.
    for (const auto &[key, f] : fortran.fields) {
        const bool known =
            std::any_of(header_fields.begin(), header_fields.end(),
                        [&](const Field &h) { return h.record == f.record && h.name == f.name; });
        EXPECT_TRUE(known) << key << " is in the Fortran module but not in the header";
    }
}

TEST_F(FortranLayoutTest, EveryTypeHasTheHeaderSize) {
    // The loop below finds header types that the module lacks; the count finds extra ones. Since
    // the names in header_records are distinct, the two together mean that both sides have the
    // same set of types.
    EXPECT_EQ(fortran.records.size(), header_records.size());
    for (const Record &record : header_records) {
        const auto it = fortran.records.find(record.name);
        if (it == fortran.records.end()) {
            ADD_FAILURE() << record.name << " is missing from the Fortran module";
            continue;
        }
        EXPECT_EQ(it->second.first, record.size) << record.name << " c_sizeof";
        EXPECT_EQ(it->second.second, record.size) << record.name << " storage_size";
    }
}

}  // namespace
