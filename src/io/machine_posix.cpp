#include "io/machine.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace io {

namespace {

// Bytes mapped now, 0 where the system does not say (only Linux does, in
// /proc/self/statm: its first number is the pages mapped).
std::uint64_t address_space_used() noexcept {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[32];
    const ssize_t got = ::read(fd, text, sizeof text);
    ::close(fd);
    std::uint64_t pages = 0;
    for (ssize_t k = 0; k < got && text[k] >= '0' && text[k] <= '9'; ++k) pages = pages * 10 + (text[k] - '0');
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? pages * static_cast<std::uint64_t>(page) : 0;
}

}  // namespace

std::uint64_t physical_memory() noexcept {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return 0;
    // Widened first, as the product can exceed a 32-bit long.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
}

std::uint64_t address_space_left() noexcept {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    const std::uint64_t used = address_space_used();
    const auto most = static_cast<std::uint64_t>(limit.rlim_cur);
    return used < most ? most - used : 1;
}

}  // namespace io
