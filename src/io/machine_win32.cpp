/*
 * Reports the physical memory Windows gives, and no address space limit.
 */
#include "io/machine.h"

#include <windows.h>

namespace io {

std::uint64_t physical_memory() noexcept {
    MEMORYSTATUSEX status{};
    // The call fails unless the size is set.
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return status.ullTotalPhys;
}

std::uint64_t address_space_left() noexcept { return 0; }

}  // namespace io
