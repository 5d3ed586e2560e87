// What a set-up will ask of the run time, known before it runs, and what the
// machine can give.
#ifndef ACEOPS_TOOLS_MEMORY_H
#define ACEOPS_TOOLS_MEMORY_H

#include <cstdint>
#include <optional>
#include <string>

#include "config.h"
#include "uniform_octree.h"

namespace aceops::tool {

// Bytes that both set-ups of one configuration allocate and keep until
// release: the operator components, the per-box stores, the FMM-ACE tables.
// The work tables of a call (well under 1 MiB up to the largest verified
// order) come on top.
uint64_t predicted_setup_bytes(const UniformOctree &tree, const Config &config);

// MemAvailable of /proc/meminfo, if the system tells it.
std::optional<uint64_t> available_memory();

// 35.7 MiB, 16.9 GiB.
std::string human_bytes(uint64_t bytes);

}  // namespace aceops::tool

#endif
