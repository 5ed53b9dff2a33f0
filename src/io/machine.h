// Facts about the machine that size thread counts: its memory (the
// processors are un::processors()).
#pragma once

#include <cstdint>

namespace io {

// Bytes of physical memory, 0 when the system does not say.
std::uint64_t physical_memory() noexcept;

// Bytes of address space the process may still map under its limit
// (RLIMIT_AS less what is mapped now), at least 1 when there is a limit; 0
// when there is none (always on Windows, where the physical memory bounds
// the threads).
std::uint64_t address_space_left() noexcept;

}  // namespace io
