// Standard handles, the terminal test, flushing, sizes, times and renaming
// on Windows: apart from platform_win32.cpp, so that a program that only
// extracts links none of them.
#include "io/detail/platform_win32.h"

#include "io/metadata.h"
#include "io/platform_internal.h"

namespace io::platform {

namespace {

HANDLE h_of(handle h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

handle standard(standard_stream which) {
    static constexpr DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};  // by standard_stream
    return reinterpret_cast<handle>(GetStdHandle(ids[static_cast<int>(which)]));
}

bool is_character_device(handle h) { return GetFileType(h_of(h)) == FILE_TYPE_CHAR; }

bool is_seekable(handle h) { return GetFileType(h_of(h)) == FILE_TYPE_DISK; }

bool flush(handle h) { return FlushFileBuffers(h_of(h)) != 0; }

bool file_size(const io::path& p, std::uint64_t& result) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!win32::entry_information(p, info)) return false;
    result = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return true;
}

bool read_metadata(const io::path& p, io::item_metadata& m) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!win32::entry_information(p, info)) return false;
    m.modified_present = true;
    m.modified = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                 info.ftLastWriteTime.dwLowDateTime;
    // Only the bits an extractor can set again (no folder, reparse,
    // compression or encryption bits).
    m.attributes_present = true;
    m.attributes = info.dwFileAttributes &
                   (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    return true;
}

bool set_modified_time(const io::path& p, std::uint64_t modified) {
    win32::scoped_handle h = win32::open_entry(p, FILE_WRITE_ATTRIBUTES, true);
    if (!h.valid()) return false;
    FILETIME t;
    t.dwLowDateTime = static_cast<DWORD>(modified & 0xFFFFFFFFu);
    t.dwHighDateTime = static_cast<DWORD>(modified >> 32);
    return SetFileTime(h.get(), nullptr, nullptr, &t) != 0;
}

// Windows runs what its name says is a program.
bool allow_execution(const io::path&) { return true; }

bool rename(const io::path& from, const io::path& to) {
    return MoveFileExW(win32::wide(win32::native(from)), win32::wide(win32::native(to)), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace io::platform
