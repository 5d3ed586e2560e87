// A host run time for tests: it serves allocations like the real one and
// records every call, its arguments and its order. New blocks are filled with
// a poison byte so that a missing zero fill shows, freed ones with another so
// that a read after release shows. It can refuse releases, and allocations,
// by default the way an ALLOCATE with STAT= does: a nonzero status, the base
// word left as it was; or as other run times do (see Refusal).
#ifndef ACEOPS_TESTS_RECORDING_RUNTIME_H
#define ACEOPS_TESTS_RECORDING_RUNTIME_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace aceops::test {

enum class Op { check_overflow, allocate_local, allocate_component, release, compare };

struct RuntimeCall {
    Op op = Op::compare;
    uint64_t size = 0;             // bytes requested (allocations), product (check_overflow)
    uint32_t flags = 0;            // allocation or release flags
    const void *base = nullptr;    // block handed out (allocations) or released
    int result = 0;                // value returned to the library
    std::vector<int64_t> factors;  // check_overflow
    std::string first, second;     // compare
    int32_t relation = 0;          // compare
};

constexpr unsigned char poison_byte = 0xA5;
constexpr unsigned char released_byte = 0x5E;
constexpr int refused_allocation_status = 41;  // out of memory

// How the run time answers an allocation it refuses: its status (0: a
// refusal the status does not show), and what it leaves in the base word.
struct Refusal {
    int status = refused_allocation_status;
    bool writes_base = false;      // false: the word stays as it was
    void *written_base = nullptr;  // what it writes there otherwise
};

class RecordingRuntime {
public:
    // Forgets the record, frees leftover blocks, clears refusal rules.
    static void reset();
    static const std::vector<RuntimeCall> &calls();
    static std::vector<RuntimeCall> calls_of(Op op);
    static std::vector<uint64_t> allocation_sizes();  // both kinds, in order
    static std::size_t live_blocks();
    static bool is_live(const void *block);
    // The run time refuses releases for which the predicate holds (the index
    // counts release calls from 0 since the last reset).
    static void refuse_releases(std::function<bool(std::size_t index, const void *base)> rule);
    // Allocations for which the predicate holds (index counts allocation
    // calls of both kinds from 0) are refused with `answer`.
    static void refuse_allocations(std::function<bool(std::size_t index, uint64_t size)> rule,
                                   Refusal answer = {});
};

}  // namespace aceops::test

#endif
