/*
 * Multiplies the physical pages by the page size, giving 0 if sysconf cannot tell either.
 */
#include "io/machine.h"

#include <unistd.h>

namespace io {

std::uint64_t physical_memory() noexcept {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return 0;
    // Widened first, as the product can exceed a 32-bit long.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
}

}  // namespace io
