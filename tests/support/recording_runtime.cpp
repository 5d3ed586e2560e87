/*
 * Implements the allocation, release, overflow-check and string-compare entry points of a Fortran
 * run time so that tests can watch and steer them. Each entry point fills a RuntimeCall, does the
 * work and appends the record to one process-wide State, which the RecordingRuntime functions
 * query and configure. The State has no lock, so calls must not overlap between threads. Refusal
 * rules have to be set after a reset, which drops them.
 */
#include "recording_runtime.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>

#include "aceops/fortran_runtime.h"
#include "aligned_block.h"
#include "checked_product.h"

namespace aceops::test {

namespace {

struct State {
    std::vector<RuntimeCall> calls;
    // Block to requested size: a release needs the size to know how many bytes to overwrite.
    std::map<const void *, uint64_t> live;
    std::size_t release_count = 0;
    std::size_t allocation_count = 0;
    std::function<bool(std::size_t, const void *)> refuse;
    std::function<bool(std::size_t, uint64_t)> refuse_allocation;
    Refusal refusal;
};

State &state() {
    static State s;
    return s;
}

int record_allocation(Op op, uint64_t size, void **base, uint32_t flags) {
    RuntimeCall call;
    call.op = op;
    call.size = size;
    call.flags = flags;
    const std::size_t index = state().allocation_count++;
    // The index advances for refused calls too, so a retry is asked about under the next number. A
    // refused call is recorded with a null base, even when the refusal writes an address for the
    // caller.
    if (state().refuse_allocation && state().refuse_allocation(index, size)) {
        call.result = state().refusal.status;
        if (state().refusal.writes_base) *base = state().refusal.written_base;
    } else {
        void *block = runtime::aligned_block(size);
        if (block == nullptr) std::abort();
        std::memset(block, poison_byte, size);
        state().live.emplace(block, size);
        *base = block;
        call.base = block;
    }
    state().calls.push_back(call);
    return call.result;
}

}  // namespace

void RecordingRuntime::reset() {
    // The map holds bare pointers, so the blocks must be freed before the State is replaced, or
    // they would leak.
    for (auto &[block, size] : state().live) runtime::free_block(const_cast<void *>(block));
    state() = State{};
}

const std::vector<RuntimeCall> &RecordingRuntime::calls() { return state().calls; }

std::vector<RuntimeCall> RecordingRuntime::calls_of(Op op) {
    std::vector<RuntimeCall> selected;
    for (const auto &call : state().calls)
        if (call.op == op) selected.push_back(call);
    return selected;
}

std::vector<uint64_t> RecordingRuntime::allocation_sizes() {
    std::vector<uint64_t> sizes;
    // Refused requests are listed too.
    for (const auto &call : state().calls)
        if (call.op == Op::allocate_local || call.op == Op::allocate_component)
            sizes.push_back(call.size);
    return sizes;
}

std::size_t RecordingRuntime::live_blocks() { return state().live.size(); }

bool RecordingRuntime::is_live(const void *block) { return state().live.count(block) != 0; }

void RecordingRuntime::refuse_releases(std::function<bool(std::size_t, const void *)> rule) {
    // The index passed to the rule counts from the last reset, not from this call. An empty
    // function lifts the refusal.
    state().refuse = std::move(rule);
}

void RecordingRuntime::refuse_allocations(std::function<bool(std::size_t, uint64_t)> rule,
                                          Refusal answer) {
    state().refuse_allocation = std::move(rule);
    state().refusal = answer;
}

}  // namespace aceops::test

using aceops::test::Op;
using aceops::test::RuntimeCall;
using aceops::test::state;

extern "C" {

int for_check_mult_overflow64(uint64_t *result, int32_t count, ...) {
    RuntimeCall call;
    call.op = Op::check_overflow;
    va_list factors;
    va_start(factors, count);
    // The callback notes the factors as they are read from the argument list; the product is then
    // taken from *result whatever the status.
    call.result = aceops::runtime::checked_product(
        result, count, factors, [&](int64_t factor) { call.factors.push_back(factor); });
    va_end(factors);
    call.size = *result;
    state().calls.push_back(call);
    return call.result;
}

int for_alloc_allocatable(uint64_t size, void **base, uint32_t flags) {
    return aceops::test::record_allocation(Op::allocate_local, size, base, flags);
}

int for_allocate(uint64_t size, void **base, uint32_t flags) {
    return aceops::test::record_allocation(Op::allocate_component, size, base, flags);
}

int for_dealloc_allocatable(void *base, uint32_t flags) {
    RuntimeCall call;
    call.op = Op::release;
    call.base = base;
    call.flags = flags;
    auto &s = state();
    const std::size_t index = s.release_count++;
    const auto found = s.live.find(base);
    // A null, foreign or already released address is not in the map: it gets status 1 without the
    // rule being asked, though it uses up an index. A refused block stays live.
    if (found == s.live.end() || (s.refuse && s.refuse(index, base))) {
        call.result = 1;
    } else {
        // The overwrite reads the size through found, so it must come before the erase as well as
        // before the free.
        std::memset(base, aceops::test::released_byte, found->second);
        s.live.erase(found);
        aceops::runtime::free_block(base);
    }
    s.calls.push_back(call);
    return call.result;
}

int for_cpstr(const char *first, int32_t first_length, const char *second, int32_t second_length,
              int32_t relation) {
    RuntimeCall call;
    call.op = Op::compare;
    call.first.assign(first, static_cast<std::size_t>(first_length));
    call.second.assign(second, static_cast<std::size_t>(second_length));
    call.relation = relation;
    std::string a = call.first, b = call.second;
    // The shorter string is padded with blanks, as Fortran compares: "ab" equals "ab  ". Only
    // relation 2 can yield 1; other relations are recorded and answered with 0.
    a.resize(std::max(a.size(), b.size()), ' ');
    b.resize(a.size(), ' ');
    call.result = relation == 2 && a == b ? 1 : 0;
    state().calls.push_back(call);
    return call.result;
}

}  // extern "C"
