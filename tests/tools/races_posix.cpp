#include "races.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmora::test {

bool exchange_entries(const std::string& a, const std::string& b) {
#if defined(SYS_renameat2)
    constexpr unsigned exchange = 2;  // RENAME_EXCHANGE
    return ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), exchange) == 0;
#else
    (void)a;
    (void)b;
    return false;
#endif
}

// Nothing stops a replacement of an open file on POSIX.
held_file::held_file(const std::string&) {}
held_file::~held_file() = default;

}  // namespace velmora::test
