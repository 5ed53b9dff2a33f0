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

#include "any/wide_win32.h"
#include "io/path.h"
#include "io/system_win32.h"

namespace io::platform::win32 {

using io::windows::scoped_handle;

// The path as the wide text that the system calls take (see wide()); a
// long one gets the "\\?\" prefix so that it is not cut at the classic
// length limit. UTF-16 units as char16_t: one string type for all of io.
std::u16string native(const io::path& p);

// Opens the entry itself or, following links, its target; folders too.
scoped_handle open_entry(const io::path& p, DWORD access, bool follow_links);
// The entry's information, following links.
bool entry_information(const io::path& p, BY_HANDLE_FILE_INFORMATION& info);

using any::wide;

}  // namespace io::platform::win32
