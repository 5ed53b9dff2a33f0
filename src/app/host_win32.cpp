#include "app/host.h"

#include <windows.h>

#include <optional>
#include <string>

#include "app/wide_buffer_internal.h"
#include "io/exception.h"
#include "io/system_win32.h"

namespace velmora::self {

wide_buffer::wide_buffer(std::size_t count) : units_(count, u'\0') {}

}  // namespace velmora::self

namespace velmora::self::host {
namespace {

using io::windows::long_form;
using io::windows::scoped_handle;

[[noreturn]] void fail(const char* what) {
    throw io::exception(what, "velmora::self::host", static_cast<std::uint32_t>(GetLastError()));
}

// The executable's own origin mark, read once; none when it has no such
// stream or its file system has no streams.
const std::optional<std::string>& own_mark(const any::string& executable) {
    static std::optional<std::string> mark;
    static bool read = false;
    if (read) return mark;
    read = true;
    std::u16string name = long_form(executable.wide()) + u":Zone.Identifier";
    const scoped_handle h(CreateFileW(wide(name), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return mark;
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    // The mark is a few lines of text; a larger stream is not one.
    while (bytes.size() <= 65536 && ReadFile(h.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        bytes.append(buffer, got);
    }
    if (bytes.size() <= 65536) mark = std::move(bytes);
    return mark;
}

}  // namespace

void harden() {
    // Libraries loaded later (by the shell's folder picker, say) come from
    // the system folder only, never from the folder the stub runs in.
    // Looked up, not imported: Windows 7 without its update has no such
    // function, and the program must start there all the same (the current
    // folder then at least leaves the search order).
    using set_default = BOOL(WINAPI*)(DWORD);
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
        if (auto set = reinterpret_cast<set_default>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")))) {
            set(LOAD_LIBRARY_SEARCH_SYSTEM32);
        }
    }
    SetDllDirectoryW(L"");
}

any::string module_path() {
    wide_buffer buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) fail("cannot determine the executable's own file name");
        if (n < buffer.size()) {
            return any::string(buffer.text(n));
        }
        buffer.resize(buffer.size() * 2);
    }
}

any::string current_directory() {
    wide_buffer buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (n == 0) fail("cannot determine the current directory");
        if (n < buffer.size()) {
            return any::string(buffer.text(n));
        }
        buffer.resize(n);
    }
}

refusal refusal_of(std::uint32_t e) {
    switch (e) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD: return refusal::denied;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE: return refusal::bad_name;
    default: return refusal::other;
    }
}

void copy_origin_mark(const any::string& executable, const any::string& path) {
    const std::optional<std::string>& mark = own_mark(executable);
    if (!mark) return;
    // Writing a stream counts as a change of the file; keep the archive's
    // modification time.
    const std::u16string target = long_form(path.wide());
    const scoped_handle file(CreateFileW(wide(target), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) return;
    FILETIME written{};
    const bool have_time = GetFileTime(file.get(), nullptr, nullptr, &written);
    std::u16string name = target + u":Zone.Identifier";
    bool marked = false;
    {
        const scoped_handle stream(
            CreateFileW(wide(name), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (stream.valid()) {
            DWORD put = 0;
            WriteFile(stream.get(), mark->data(), static_cast<DWORD>(mark->size()), &put, nullptr);
            marked = true;
        }
    }
    // After the stream is closed: its closing is the change to undo.
    if (marked && have_time) SetFileTime(file.get(), nullptr, nullptr, &written);
}

}  // namespace velmora::self::host
