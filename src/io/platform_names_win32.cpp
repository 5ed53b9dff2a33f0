// The current folder, whether a path is absolute and what names a drive,
// on Windows: apart from platform_win32.cpp, so that a program that never
// asks links none of it.
#include "io/detail/platform_win32.h"

#include "any/drive_designator.h"
#include "io/platform_internal.h"

namespace io::platform {

bool current_directory(any::string& result) {
    DWORD need = GetCurrentDirectoryW(0, nullptr);
    if (need == 0) return false;
    std::u16string text(need, u'\0');
    DWORD got = GetCurrentDirectoryW(need, win32::wide(text));
    if (got == 0 || got >= need) return false;
    text.resize(got);
    result = any::string(std::move(text));
    return true;
}

bool is_absolute(const io::path& p) {
    // "C:\..." or a name that starts with a separator ("\\server", "\\?\").
    const auto& c = p.components();
    if (c.empty()) return false;
    if (c.front().empty()) return true;
    const std::u16string& first = c.front().wide();
    return c.size() >= 2 && any::is_drive_designator(first);
}

}  // namespace io::platform

namespace io {

bool is_drive(const any::string& first_component) { return any::is_drive_designator(first_component.wide()); }

}  // namespace io
