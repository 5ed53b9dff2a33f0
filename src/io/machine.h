// Facts about the machine that size thread counts: processors and memory.
#pragma once

#include <cstdint>

namespace io {

// Processors the system reports, at least 1.
unsigned processors() noexcept;
// Bytes of physical memory, 0 when the system does not say.
std::uint64_t physical_memory() noexcept;

}  // namespace io
