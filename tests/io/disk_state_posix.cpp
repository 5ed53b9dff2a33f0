/*
 * Reads an entry's permission bits and modification time with one stat call, and makes an entry
 * read-only with chmod.
 */
#include <sys/stat.h>

#include "disk_state.h"

namespace velmora::test {

disk_state read_disk_state(const std::filesystem::path& p) {
    disk_state s;
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return s;
    s.bits = st.st_mode & 07777;
    // One second and 250 ns make 10000002 ticks, before the shift to 1601.
    std::int64_t ticks = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100;
    s.modified = static_cast<std::uint64_t>(ticks) + 116444736000000000ull;
    return s;
}

void make_read_only(const std::filesystem::path& p) { ::chmod(p.c_str(), 0444); }

}  // namespace velmora::test
