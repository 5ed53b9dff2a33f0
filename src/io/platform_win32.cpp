// Win32 services of the file system layer: file I/O by handle through the
// wide-character APIs, so every name reaches the disk as the archive gives
// it, and long paths through the "\\?\" prefix.
#include "io/detail/platform_win32.h"

#include <algorithm>
#include <string_view>

#include "any/utf8_coder.h"
#include "io/metadata.h"
#include "io/platform_internal.h"

namespace io::platform {

namespace win32 {

std::u16string native(const io::path& p) { return io::windows::long_form(p.text().wide()); }

}  // namespace win32

namespace {

HANDLE h_of(handle h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

std::uint64_t fresh_seed() noexcept {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return (static_cast<std::uint64_t>(GetCurrentProcessId()) << 40) ^ static_cast<std::uint64_t>(now.QuadPart);
}

std::uint32_t last_error() { return GetLastError(); }

void set_last_error(std::uint32_t code) { SetLastError(code); }

std::string error_text(std::uint32_t code) {
    // Wide, then UTF-8: messages are UTF-8 whatever the code page.
    wchar_t buffer[256];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                             sizeof buffer / sizeof buffer[0], nullptr);
    std::string text = any::utf8_coder::to_utf8(any::string(any::from_wide(buffer, n)));
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == '.')) text.pop_back();
    return text;
}

handle open(const io::path& p, open_mode mode) {
    // By open_mode.
    static constexpr DWORD access[] = {GENERIC_READ, GENERIC_READ | GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE,
                                       GENERIC_READ | GENERIC_WRITE};
    static constexpr DWORD share[] = {FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_SHARE_READ, FILE_SHARE_READ,
                                      FILE_SHARE_READ};
    static constexpr DWORD disposition[] = {OPEN_EXISTING, OPEN_EXISTING, CREATE_NEW, CREATE_ALWAYS};
    std::u16string name = win32::native(p);
    const int m = static_cast<int>(mode);
    HANDLE h = CreateFileW(win32::wide(name), access[m], share[m], nullptr, disposition[m], 0, nullptr);
    return reinterpret_cast<handle>(h);
}

// A process without a standard handle has a null one: nothing to close.
bool close(handle h) { return h == 0 || CloseHandle(h_of(h)) != 0; }

bool read(handle h, void* buffer, std::uint32_t count, std::uint32_t& got) {
    DWORD n = 0;
    BOOL ok = ReadFile(h_of(h), buffer, count, &n, nullptr);
    got = n;
    return ok != 0;
}

bool write(handle h, const void* buffer, std::uint32_t count, std::uint32_t& written) {
    DWORD n = 0;
    BOOL ok = WriteFile(h_of(h), buffer, count, &n, nullptr);
    written = n;
    return ok != 0;
}

bool size(handle h, std::uint64_t& result) {
    LARGE_INTEGER s{};
    if (!GetFileSizeEx(h_of(h), &s)) return false;
    result = static_cast<std::uint64_t>(s.QuadPart);
    return true;
}

bool position(handle h, std::uint64_t& result) {
    LARGE_INTEGER zero{}, at{};
    if (!SetFilePointerEx(h_of(h), zero, &at, FILE_CURRENT)) return false;
    result = static_cast<std::uint64_t>(at.QuadPart);
    return true;
}

// Holes are not looked for: every byte counts as data.
std::uint64_t next_data(handle, std::uint64_t from) noexcept { return from; }
std::uint64_t next_hole(handle, std::uint64_t) noexcept { return ~std::uint64_t{0}; }

bool set_position(handle h, std::uint64_t position) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(position);
    return SetFilePointerEx(h_of(h), to, nullptr, FILE_BEGIN) != 0;
}

bool set_end(handle h) { return SetEndOfFile(h_of(h)) != 0; }

bool remove_file(const io::path& p) { return DeleteFileW(win32::wide(win32::native(p))) != 0; }

bool create_directory(const io::path& p) { return CreateDirectoryW(win32::wide(win32::native(p)), nullptr) != 0; }

bool remove_directory(const io::path& p) { return RemoveDirectoryW(win32::wide(win32::native(p))) != 0; }

bool query(const io::path& p, bool& directory) {
    DWORD attributes = GetFileAttributesW(win32::wide(win32::native(p)));
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return true;
}

void store_metadata(const io::path& p, const io::item_metadata& m) {
    std::u16string name = win32::native(p);
    // A reparse point gets nothing: what it would pass on to lies elsewhere.
    DWORD present = GetFileAttributesW(win32::wide(name));
    if (present == INVALID_FILE_ATTRIBUTES || (present & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return;
    // Backup semantics let a folder be opened too, so folders get their
    // time like files; writing attributes is all that setting a time needs,
    // and it works on a read-only file as well.
    if (m.modified_present) {
        win32::scoped_handle h(CreateFileW(win32::wide(name), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (h.valid()) {
            FILETIME t;
            t.dwLowDateTime = static_cast<DWORD>(m.modified & 0xFFFFFFFFu);
            t.dwHighDateTime = static_cast<DWORD>(m.modified >> 32);
            SetFileTime(h.get(), nullptr, nullptr, &t);
        }
    }
    // The folder bit is the entry's kind, not something to set.
    DWORD attributes = m.attributes_present ? m.attributes : io::attribute::archive;
    SetFileAttributesW(win32::wide(name), attributes & ~DWORD{io::attribute::read_only | io::attribute::directory});
}

namespace {
bool missing_error(DWORD code) {
    // ERROR_DIRECTORY: a file where a folder of the path should be.
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
           code == ERROR_BAD_NETPATH || code == ERROR_DIRECTORY;
}
}  // namespace

win32::scoped_handle win32::open_entry(const io::path& p, DWORD access, bool follow_links) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return win32::scoped_handle(CreateFileW(win32::wide(win32::native(p)), access,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, flags, nullptr));
}

bool win32::entry_information(const io::path& p, BY_HANDLE_FILE_INFORMATION& info) {
    win32::scoped_handle h = open_entry(p, FILE_READ_ATTRIBUTES, true);
    return h.valid() && GetFileInformationByHandle(h.get(), &info) != 0;
}

bool kind_of(const io::path& p, bool follow_links, io::entry_kind& result) {
    result = entry_kind::missing;
    DWORD attributes = GetFileAttributesW(win32::wide(win32::native(p)));
    if (attributes == INVALID_FILE_ATTRIBUTES) return missing_error(GetLastError());
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        if (!follow_links) {
            result = entry_kind::link;
            return true;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (!win32::entry_information(p, info)) return missing_error(GetLastError());
        attributes = info.dwFileAttributes;
    }
    result = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? entry_kind::directory : entry_kind::file;
    return true;
}

bool list_directory(const io::path& folder, std::vector<any::string>& names) {
    std::u16string pattern = win32::native(folder);
    if (!pattern.empty() && pattern.back() != u'\\' && pattern.back() != u'/') pattern += u'\\';
    pattern += u'*';
    WIN32_FIND_DATAW data{};
    HANDLE h = FindFirstFileW(win32::wide(pattern), &data);
    if (h == INVALID_HANDLE_VALUE) return false;
    do {
        std::u16string name(reinterpret_cast<const char16_t*>(data.cFileName));
        if (name != u"." && name != u"..") names.push_back(any::string(std::move(name)));
    } while (FindNextFileW(h, &data));
    DWORD code = GetLastError();
    FindClose(h);
    SetLastError(code);
    return code == ERROR_NO_MORE_FILES;
}

bool identity(const io::path& p, std::uint64_t& device, std::uint64_t& entry) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!win32::entry_information(p, info)) return false;
    device = info.dwVolumeSerialNumber;
    entry = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

bool remove_entry(const io::path& p) {
    std::u16string name = win32::native(p);
    DWORD attributes = GetFileAttributesW(win32::wide(name));
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    // A link to a folder is removed as a folder; a read-only file only
    // once it is no longer read-only.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return RemoveDirectoryW(win32::wide(name)) != 0;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesW(win32::wide(name), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    return DeleteFileW(win32::wide(name)) != 0;
}

bool addresses_elsewhere(char16_t unit) {
    // "name:stream" addresses a stream of the file "name".
    return unit == u'\\' || unit == u'/' || unit == u':' || unit == 0;
}

namespace {

char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c; }

bool equals_ignoring_case(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// The names that open a device in every folder, whatever follows them.
bool names_device(std::u16string_view base) {
    for (std::u16string_view device : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"})
        if (equals_ignoring_case(base, device)) return true;
    if (base.size() != 4) return false;
    const std::u16string_view port = base.substr(0, 3);
    const char16_t n = base[3];
    const bool digit = (n >= u'0' && n <= u'9') || n == u'\u00B9' || n == u'\u00B2' || n == u'\u00B3';
    return digit && (equals_ignoring_case(port, u"COM") || equals_ignoring_case(port, u"LPT"));
}

}  // namespace

bool repair_reserved_name(std::u16string& name) {
    bool changed = false;
    // "a." and "a " would be "a": the trailing dots and spaces become "_",
    // so that the name stays apart from "a".
    std::size_t end = name.size();
    while (end > 0 && (name[end - 1] == u'.' || name[end - 1] == u' ')) --end;
    if (end == 0) return false;
    for (std::size_t i = end; i < name.size(); ++i) {
        name[i] = u'_';
        changed = true;
    }
    // A device is named by the part before the first dot, without its
    // trailing spaces: "con", "NUL.txt", "com1 .tar.gz". An "_" after that
    // part makes it a file's name.
    std::size_t base = std::min(name.find(u'.'), name.size());
    while (base > 0 && name[base - 1] == u' ') --base;
    if (names_device(std::u16string_view(name).substr(0, base))) {
        name.insert(base, 1, u'_');
        changed = true;
    }
    return changed;
}

}  // namespace io::platform

namespace io {

std::size_t name_length(const any::string& name) { return name.length(); }

}  // namespace io

namespace io::windows {

std::u16string long_form(const std::u16string& name, std::size_t from) {
    const auto starts = [](const std::u16string& s, const char16_t* prefix) { return s.rfind(prefix, 0) == 0; };
    if (name.size() < from || starts(name, u"\\\\?\\")) return name;
    // That form takes a full name with backslashes only.
    DWORD need = GetFullPathNameW(any::wide(name), 0, nullptr, nullptr);
    if (need == 0) return name;
    std::u16string full(need, u'\0');
    DWORD got = GetFullPathNameW(any::wide(name), need, any::wide(full), nullptr);
    if (got == 0 || got >= need) return name;
    full.resize(got);
    if (starts(full, u"\\\\")) return u"\\\\?\\UNC\\" + full.substr(2);
    return u"\\\\?\\" + full;
}

std::string system_text(std::uint32_t code) {
    std::string text = platform::error_text(code);
    return text.empty() ? "error " + std::to_string(code) : text;
}

scoped_handle::~scoped_handle() {
    if (valid()) CloseHandle(h_);
}

}  // namespace io::windows
