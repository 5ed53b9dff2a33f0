/*
 * Reads an entry's attributes by name and its last write time through a short-lived handle, and
 * sets the read-only attribute beside those already there.
 */
#include <windows.h>

#include "disk_state.h"

namespace velmora::test {

disk_state read_disk_state(const std::filesystem::path& p) {
    disk_state s;
    s.bits = GetFileAttributesW(p.c_str());
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder as well as a file.
    HANDLE h = CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        FILETIME t{};
        if (GetFileTime(h, nullptr, nullptr, &t))
            s.modified = (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
        CloseHandle(h);
    }
    return s;
}

void make_read_only(const std::filesystem::path& p) {
    SetFileAttributesW(p.c_str(), GetFileAttributesW(p.c_str()) | FILE_ATTRIBUTE_READONLY);
}

}  // namespace velmora::test
