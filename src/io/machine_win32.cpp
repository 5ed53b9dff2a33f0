/*
 * Asks Windows for the total physical memory.
 */
#include "io/machine.h"

#include <windows.h>

namespace io {

std::uint64_t physical_memory() noexcept {
    MEMORYSTATUSEX status{};
    // The call fails unless the structure's size is filled in.
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return status.ullTotalPhys;
}

}  // namespace io
