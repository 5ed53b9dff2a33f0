// The one place where the Windows header enters the file system layer.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The native calls that open and rename relative to a folder's handle.
#include <winternl.h>
// The security descriptors of private folders.
#include <aclapi.h>

#include <string>

#include "io/path.h"

namespace io::platform::win32 {

// Closes the handle when it goes out of scope.
class scoped_handle {
public:
    explicit scoped_handle(HANDLE h) noexcept : h_(h) {}
    scoped_handle(const scoped_handle&) = delete;
    scoped_handle& operator=(const scoped_handle&) = delete;
    ~scoped_handle() {
        if (valid()) CloseHandle(h_);
    }
    bool valid() const noexcept { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const noexcept { return h_; }

private:
    HANDLE h_;
};

// The path as the wide text that the system calls take (see wide()); a
// long one gets the "\\?\" prefix so that it is not cut at the classic
// length limit. UTF-16 units as char16_t: one string type for all of io.
std::u16string native(const io::path& p);

// Opens the entry itself or, following links, its target; folders too.
scoped_handle open_entry(const io::path& p, DWORD access, bool follow_links);
// The entry's information, following links.
bool entry_information(const io::path& p, BY_HANDLE_FILE_INFORMATION& info);

// The units as the system calls take them (wchar_t is UTF-16 on Windows).
inline const wchar_t* wide(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline wchar_t* wide(std::u16string& s) { return reinterpret_cast<wchar_t*>(s.data()); }

}  // namespace io::platform::win32
