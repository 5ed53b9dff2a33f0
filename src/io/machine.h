// Facts about the machine that size thread counts: its memory (the
// processors are un::processors()).
#pragma once

#include <cstdint>

namespace io {

// Bytes of physical memory, 0 when the system does not say.
std::uint64_t physical_memory() noexcept;

}  // namespace io
