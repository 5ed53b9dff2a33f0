// Windows folders by handle. Below the anchor every entry is opened with
// NtCreateFile relative to its folder's handle (OBJECT_ATTRIBUTES'
// RootDirectory), with FILE_OPEN_REPARSE_POINT so that no link or junction
// is followed, and a folder whose own attributes say reparse point is
// refused. Renames and removals go through handles of the entries
// themselves, opened the same way. Folder handles share reading, writing
// and deletion, so that what happens inside them is not blocked by them.
#include "io/detail/platform_win32.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "io/detail/system_error.h"
#include "io/exception.h"
#include "io/folder.h"
#include "io/fork.h"
#include "io/metadata.h"
#include "io/platform_internal.h"

namespace io {

namespace {

namespace win32 = platform::win32;

constexpr const char* where = "io::folder";

constexpr NTSTATUS status_name_collision = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS status_invalid_info_class = static_cast<NTSTATUS>(0xC0000003);
constexpr NTSTATUS status_invalid_parameter = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS status_not_implemented = static_cast<NTSTATUS>(0xC0000002);
constexpr NTSTATUS status_not_supported = static_cast<NTSTATUS>(0xC00000BB);
constexpr NTSTATUS status_name_invalid = static_cast<NTSTATUS>(0xC0000033);

constexpr ULONG share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What a folder handle is for: its names, the entries below it, and its
// own kind.
constexpr ACCESS_MASK folder_access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

// ntdll is in every process: its calls are looked up there instead of
// being imported, so the executables import only what they did before.
using query_directory_call = NTSTATUS(NTAPI*)(HANDLE, HANDLE, void*, void*, PIO_STATUS_BLOCK, void*, ULONG,
                                              FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);
struct native_calls {
    decltype(&::NtCreateFile) create = nullptr;
    query_directory_call query_directory = nullptr;  // under Wine only
    bool wine = false;
    decltype(&::NtSetInformationFile) set_information = nullptr;
    decltype(&::RtlNtStatusToDosError) to_dos_error = nullptr;
};

template <class Function>
void look_up(HMODULE module, const char* name, Function& f) {
    f = module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

const native_calls& nt() {
    static const native_calls calls = [] {
        native_calls c;
        HMODULE module = GetModuleHandleW(L"ntdll.dll");
        look_up(module, "NtCreateFile", c.create);
        look_up(module, "NtSetInformationFile", c.set_information);
        void* wine_version = nullptr;
        look_up(module, "wine_get_version", wine_version);
        c.wine = wine_version != nullptr;
        if (c.wine) look_up(module, "NtQueryDirectoryFile", c.query_directory);
        look_up(module, "RtlNtStatusToDosError", c.to_dos_error);
        return c;
    }();
    return calls;
}

DWORD dos_error(NTSTATUS status) {
    return nt().to_dos_error ? nt().to_dos_error(status) : ERROR_CALL_NOT_IMPLEMENTED;
}

HANDLE h_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

[[noreturn]] void fail(DWORD code, const io::path& p, const char* what) {
    raise_system_error(code, platform::error_text(code), p, what, where);
    // Only a broken pipe returns from there, which no folder gives.
    throw io::exception(what, where, code);
}

[[noreturn]] void fail_status(NTSTATUS status, const io::path& p, const char* what) {
    fail(dos_error(status), p, what);
}

bool missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// Opens `name` relative to the folder `parent` (an empty name: the folder
// itself again), never following a reparse point.
NTSTATUS open_relative(HANDLE parent, const std::u16string& name, ACCESS_MASK access, ULONG share,
                       ULONG disposition, ULONG options, HANDLE& result, void* security = nullptr) {
    result = INVALID_HANDLE_VALUE;
    if (!nt().create) return status_not_implemented;
    if (name.size() > 32767) return status_name_invalid;
    UNICODE_STRING text;
    text.Buffer = const_cast<PWSTR>(win32::wide(name));
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(char16_t));
    OBJECT_ATTRIBUTES attributes;
    // Case as the Win32 calls treat it: "A" and "a" are one entry.
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, security);
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    NTSTATUS status = nt().create(&h, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                                  disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT,
                                  nullptr, 0);
    if (NT_SUCCESS(status)) result = h;
    return status;
}

// Any entry, folder or not, for looking at it or taking it away.
NTSTATUS open_entry(HANDLE parent, const std::u16string& name, ACCESS_MASK access, HANDLE& result) {
    return open_relative(parent, name, access, share_all, FILE_OPEN, FILE_OPEN_FOR_BACKUP_INTENT, result);
}

NTSTATUS open_subfolder(HANDLE parent, const std::u16string& name, ACCESS_MASK access, HANDLE& result) {
    return open_relative(parent, name, access, share_all, FILE_OPEN, FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT,
                         result);
}

// Whether `name` in `parent` is a reparse point, as its folder lists it.
// On Windows the attributes of a handle opened without following one say
// so already; Wine follows its Unix links all the same and shows them
// only in listings, so there the entry is looked up in a listing of its
// own (a handle's first listing fixes its pattern). Looked at after the
// open, this cannot catch a swap in between: under Wine only a link that
// sits still is refused.
bool named_link(HANDLE parent, const std::u16string& name) {
    if (!nt().wine || !nt().query_directory || name.size() > 32767) return false;
    HANDLE listing;
    if (!NT_SUCCESS(open_relative(parent, std::u16string(), FILE_LIST_DIRECTORY, share_all, FILE_OPEN,
                                  FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT, listing)))
        return false;
    UNICODE_STRING pattern;
    pattern.Buffer = const_cast<PWSTR>(win32::wide(name));
    pattern.Length = pattern.MaximumLength = static_cast<USHORT>(name.size() * sizeof(char16_t));
    std::vector<DWORD> buffer(1024);
    IO_STATUS_BLOCK io{};
    NTSTATUS s = nt().query_directory(listing, nullptr, nullptr, nullptr, &io, buffer.data(),
                                      static_cast<ULONG>(buffer.size() * sizeof(DWORD)), FileDirectoryInformation,
                                      TRUE, &pattern, TRUE);
    CloseHandle(listing);
    if (!NT_SUCCESS(s)) return false;
    const auto* info = reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(buffer.data());
    return (info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// What a system answers to a request that it does not know (or a file
// system that does not take it).
bool unknown_request(NTSTATUS s) {
    return s == status_invalid_info_class || s == status_invalid_parameter || s == status_not_supported ||
           s == status_not_implemented;
}

bool is_reparse_point(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool is_directory(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

DWORD attributes_of(HANDLE h) {
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) return INVALID_FILE_ATTRIBUTES;
    return info.FileAttributes;
}

bool set_attributes(HANDLE h, DWORD attributes) {
    FILE_BASIC_INFO info{};  // times of zero stay as they are
    // Zero would mean "unchanged": "normal" is what no attribute is.
    info.FileAttributes = attributes | FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info) != 0;
}

// Deletes the entry of an open handle (which had DELETE access); the name
// goes when the handle closes. A read-only entry loses the attribute first
// and gets it back when it cannot go.
// Gives the entry of `h` a fresh hidden name in the folder `aside`.
void move_aside(HANDLE h, HANDLE aside) {
    static std::atomic<std::uint32_t> counter{0};
    const std::uint64_t seed = GetTickCount64() ^ (std::uint64_t{GetCurrentProcessId()} << 32);
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::uint64_t tag = seed * 0x9E3779B97F4A7C15ull + counter.fetch_add(1, std::memory_order_relaxed);
        std::u16string name = u".velk-";
        for (int i = 0; i < 12; ++i) name += u"0123456789abcdef"[(tag >> (4 * i)) & 0xF];
        name += u".gone";
        std::vector<DWORD> buffer((offsetof(FILE_RENAME_INFORMATION, FileName) + name.size() * 2) / sizeof(DWORD) + 2);
        auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
        info->ReplaceIfExists = FALSE;
        info->RootDirectory = aside;
        info->FileNameLength = static_cast<ULONG>(name.size() * 2);
        std::memcpy(info->FileName, name.data(), info->FileNameLength);
        IO_STATUS_BLOCK io{};
        if (nt().set_information(h, &io, info, static_cast<ULONG>(buffer.size() * sizeof(DWORD)),
                                 FileRenameInformation) != status_name_collision)
            return;
    }
}

// With `aside` (a folder outside the tree being removed), an emptied
// folder moves there first where the name could not go at once: a handle
// held elsewhere (a folder_tree's, say) keeps a folder until it closes,
// and its folder above could not go meanwhile. Moved aside, it waits
// there under a hidden name, and the rest of the tree goes.
NTSTATUS delete_through(HANDLE h, DWORD attributes, HANDLE aside = nullptr) {
    if (!nt().set_information) return status_not_implemented;
    IO_STATUS_BLOCK io{};
    // Windows 10 removes the name at once, even while others hold the entry
    // open, and ignores read-only itself; older systems know only the
    // plain request.
    struct {
        ULONG flags;
    } extended{0x1 | 0x2 | 0x10};  // delete, POSIX semantics, ignore read-only
    constexpr auto disposition_ex = static_cast<FILE_INFORMATION_CLASS>(64);
    NTSTATUS status = nt().set_information(h, &io, &extended, sizeof extended, disposition_ex);
    if (!unknown_request(status)) return status;
    if (aside) move_aside(h, aside);
    const bool read_only = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (read_only) set_attributes(h, attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    FILE_DISPOSITION_INFORMATION plain{TRUE};  // (its member's name is a macro of windows.h)
    status = nt().set_information(h, &io, &plain, sizeof plain, FileDispositionInformation);
    if (!NT_SUCCESS(status) && read_only) set_attributes(h, attributes);
    return status;
}

const std::u16string& native_name(const any::string& name) { return name.wide(); }

// The security of a private folder: the current user alone may use the
// folder itself, and what is made inside gets what it would get in the
// parent (the parent's inheritable entries, kept as inherit-only ones), so
// that it carries the right permissions once it moves out.
class private_security {
public:
    explicit private_security(HANDLE parent) {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD need = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &need);
        user_.resize(need / sizeof(DWORD) + 1);
        bool have_user = need != 0 && GetTokenInformation(token, TokenUser, user_.data(), need, &need);
        CloseHandle(token);
        if (!have_user) return;
        PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;

        // The parent's entries need a handle that may read its security.
        PACL inherited = nullptr;
        PSECURITY_DESCRIPTOR parent_security = nullptr;
        HANDLE reader = INVALID_HANDLE_VALUE;
        if (NT_SUCCESS(open_relative(parent, std::u16string(), READ_CONTROL, share_all, FILE_OPEN,
                                     FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT, reader))) {
            if (GetSecurityInfo(reader, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &inherited,
                                nullptr, &parent_security) != ERROR_SUCCESS)
                inherited = nullptr;
            CloseHandle(reader);
        }
        std::vector<ACE_HEADER*> passed_on;
        DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
        BYTE revision = ACL_REVISION;
        if (inherited) {
            revision = std::max<BYTE>(revision, inherited->AclRevision);
            for (DWORD i = 0; i < inherited->AceCount; ++i) {
                void* ace = nullptr;
                if (!GetAce(inherited, i, &ace)) continue;
                auto* header = static_cast<ACE_HEADER*>(ace);
                if ((header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) == 0) continue;
                passed_on.push_back(header);
                size += header->AceSize;
            }
        }
        acl_.resize(size / sizeof(DWORD) + 1);
        auto* acl = reinterpret_cast<ACL*>(acl_.data());
        bool built = InitializeAcl(acl, size, revision) != 0;
        for (ACE_HEADER* header : passed_on) {
            std::vector<DWORD> copy(header->AceSize / sizeof(DWORD) + 1);
            std::memcpy(copy.data(), header, header->AceSize);
            auto* h = reinterpret_cast<ACE_HEADER*>(copy.data());
            h->AceFlags = static_cast<BYTE>((h->AceFlags | INHERIT_ONLY_ACE) & ~INHERITED_ACE);
            built = built && AddAce(acl, revision, MAXDWORD, copy.data(), h->AceSize);
        }
        if (parent_security) LocalFree(parent_security);
        built = built && AddAccessAllowedAceEx(acl, revision, 0, FILE_ALL_ACCESS, sid);
        built = built && InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
                SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
                SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        ready_ = built;
    }
    // Null when it could not be built: the creation then fails rather than
    // make a folder that others may enter.
    void* get() { return ready_ ? &descriptor_ : nullptr; }

private:
    std::vector<DWORD> user_;
    std::vector<DWORD> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    bool ready_ = false;
};

// The names that a folder handle lists, without "." and "..".
bool list_handle(HANDLE h, std::vector<any::string>& names) {
    std::vector<DWORD> buffer(16384);
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(h, kind, buffer.data(), static_cast<DWORD>(buffer.size() * sizeof(DWORD))))
            return GetLastError() == ERROR_NO_MORE_FILES;
        kind = FileIdBothDirectoryInfo;
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
        for (std::size_t at = 0;;) {
            const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + at);
            std::u16string name(reinterpret_cast<const char16_t*>(info->FileName),
                                info->FileNameLength / sizeof(char16_t));
            if (name != u"." && name != u"..") names.push_back(any::string(std::move(name)));
            if (info->NextEntryOffset == 0) break;
            at += info->NextEntryOffset;
        }
    }
}

}  // namespace

void folder::release(std::intptr_t handle) noexcept { CloseHandle(h_of(handle)); }

folder folder::open(const io::path& p) {
    std::u16string name = win32::native(p);
    // Links followed: the user chose this place.
    HANDLE h = CreateFileW(win32::wide(name), folder_access | SYNCHRONIZE, share_all, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail(GetLastError(), p, "cannot open");
    DWORD attributes = attributes_of(h);
    if (attributes == INVALID_FILE_ATTRIBUTES || !is_directory(attributes)) {
        DWORD code = GetLastError();
        CloseHandle(h);
        if (attributes == INVALID_FILE_ATTRIBUTES) fail(code, p, "cannot open");
        raise_about("", p, " is not a folder", where);
    }
    return folder(reinterpret_cast<std::intptr_t>(h), p);
}

entry_status folder::status(const any::string& name) const {
    check_name(name);
    entry_status result;
    HANDLE h;
    NTSTATUS s = open_entry(h_of(handle_), native_name(name), FILE_READ_ATTRIBUTES, h);
    if (!NT_SUCCESS(s)) {
        DWORD code = dos_error(s);
        if (missing(code)) return result;
        fail(code, path_of(name), "cannot examine");
    }
    win32::scoped_handle entry(h);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) fail(GetLastError(), path_of(name), "cannot examine");
    if (is_reparse_point(info.dwFileAttributes) || named_link(h_of(handle_), native_name(name)))
        result.kind = entry_kind::link;
    else if (is_directory(info.dwFileAttributes))
        result.kind = entry_kind::directory;
    else
        result.kind = entry_kind::file;
    if (result.kind == entry_kind::file)
        result.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    result.modified = (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
    result.device = info.dwVolumeSerialNumber;
    result.entry = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return result;
}

folder folder::open_folder(const any::string& name) const {
    check_name(name);
    HANDLE h;
    NTSTATUS s = open_subfolder(h_of(handle_), native_name(name), folder_access, h);
    if (!NT_SUCCESS(s)) {
        DWORD code = dos_error(s);
        if (code == ERROR_DIRECTORY) {
            // A file, or a link to one.
            if (status(name).kind == entry_kind::link) raise_about("", path_of(name), " is a link; not followed", where);
            raise_about("", path_of(name), " is not a folder", where);
        }
        fail(code, path_of(name), "cannot open");
    }
    DWORD attributes = attributes_of(h);
    if (attributes == INVALID_FILE_ATTRIBUTES || is_reparse_point(attributes) ||
        named_link(h_of(handle_), native_name(name))) {
        DWORD code = GetLastError();
        CloseHandle(h);
        if (attributes == INVALID_FILE_ATTRIBUTES) fail(code, path_of(name), "cannot open");
        raise_about("", path_of(name), " is a link; not followed", where);
    }
    return folder(reinterpret_cast<std::intptr_t>(h), path_of(name));
}

folder folder::make_folder(const any::string& name, bool& made, bool private_folder) const {
    check_name(name);
    made = false;
    HANDLE h;
    NTSTATUS s;
    if (private_folder) {
        private_security security(h_of(handle_));
        if (!security.get()) fail(GetLastError(), path_of(name), "cannot create");
        s = open_relative(h_of(handle_), native_name(name), folder_access, share_all, FILE_CREATE,
                          FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT, h, security.get());
    } else {
        s = open_relative(h_of(handle_), native_name(name), folder_access, share_all, FILE_CREATE,
                          FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT, h);
    }
    // The handle of what was just made is the folder: nothing can come
    // between the creation and its use.
    if (NT_SUCCESS(s)) {
        made = true;
        return folder(reinterpret_cast<std::intptr_t>(h), path_of(name));
    }
    if (s != status_name_collision) fail_status(s, path_of(name), "cannot create");
    return open_folder(name);
}

void folder::create_file(const any::string& name, io::fork& f) const {
    check_name(name);
    HANDLE h;
    // DELETE and writing attributes: the file is renamed over an old one,
    // and gets its time and attributes, through this handle once written.
    NTSTATUS s = open_relative(h_of(handle_), native_name(name), FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE,
                               FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_CREATE, FILE_NON_DIRECTORY_FILE, h);
    if (!NT_SUCCESS(s)) {
        // The number CreateFileW gives for a name that is taken.
        fail(s == status_name_collision ? ERROR_FILE_EXISTS : dos_error(s), path_of(name), "cannot create");
    }
    f.adopt(reinterpret_cast<std::intptr_t>(h));
}

namespace {

// FILE_RENAME_INFORMATION, whose first member Windows 10 widened to flags
// (FILE_RENAME_INFORMATION_EX): one layout for both.
struct rename_request {
    explicit rename_request(HANDLE target, const std::u16string& name)
        : buffer((offsetof(FILE_RENAME_INFORMATION, FileName) + name.size() * sizeof(char16_t)) / sizeof(DWORD) + 2) {
        auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
        info->RootDirectory = target;
        info->FileNameLength = static_cast<ULONG>(name.size() * sizeof(char16_t));
        std::memcpy(info->FileName, name.data(), info->FileNameLength);
    }
    NTSTATUS send(HANDLE h, ULONG flags, FILE_INFORMATION_CLASS kind) {
        if (!nt().set_information) return status_not_implemented;
        *reinterpret_cast<ULONG*>(buffer.data()) = flags;  // ReplaceIfExists is its low byte
        IO_STATUS_BLOCK io{};
        return nt().set_information(h, &io, buffer.data(), static_cast<ULONG>(buffer.size() * sizeof(DWORD)), kind);
    }
    std::vector<DWORD> buffer;
};

// A replacement refused as access denied may be a file that another
// program holds open without sharing its deletion (Windows and Wine say
// so for a rename over it): then it is reported as in use, which the
// callers offer to retry or skip.
NTSTATUS as_held_open(HANDLE folder, const std::u16string& name, NTSTATUS s) {
    constexpr NTSTATUS access_denied = static_cast<NTSTATUS>(0xC0000022L);
    constexpr NTSTATUS sharing_violation = static_cast<NTSTATUS>(0xC0000043L);
    if (s != access_denied) return s;
    HANDLE probe;
    NTSTATUS opened = open_entry(folder, name, DELETE, probe);
    if (NT_SUCCESS(opened)) {
        CloseHandle(probe);
        return s;
    }
    return opened == sharing_violation ? sharing_violation : s;
}

}  // namespace

bool folder::rename(const any::string& from, const folder& target, const any::string& to, bool replace) const {
    check_name(from);
    check_name(to);
    HANDLE h;
    NTSTATUS s = open_entry(h_of(handle_), native_name(from), DELETE | FILE_READ_ATTRIBUTES, h);
    if (!NT_SUCCESS(s)) fail_status(s, path_of(from), "cannot open");
    win32::scoped_handle source(h);
    rename_request request(h_of(target.handle_), native_name(to));
    if (!replace) {
        s = request.send(h, FALSE, FileRenameInformation);
        if (NT_SUCCESS(s)) return true;
        if (s == status_name_collision) return false;
        fail_status(s, target.path_of(to), "cannot rename to");
    }
    // A folder is never replaced (Windows would refuse an empty one too,
    // but a link to one is just a name).
    DWORD old_attributes = INVALID_FILE_ATTRIBUTES;
    HANDLE old;
    if (NT_SUCCESS(open_entry(h_of(target.handle_), native_name(to), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, old))) {
        old_attributes = attributes_of(old);
        CloseHandle(old);
        if (old_attributes != INVALID_FILE_ATTRIBUTES && is_directory(old_attributes) && !is_reparse_point(old_attributes))
            fail(ERROR_ACCESS_DENIED, target.path_of(to), "cannot replace");
    }
    // Windows 10 replaces a read-only file, or one that others hold open
    // (sharing deletion), as POSIX does; the old name's other names keep
    // everything.
    constexpr ULONG replace_if_exists = 0x1, posix_semantics = 0x2, ignore_read_only = 0x40;
    constexpr auto rename_ex = static_cast<FILE_INFORMATION_CLASS>(65);
    s = request.send(h, replace_if_exists | posix_semantics | ignore_read_only, rename_ex);
    if (NT_SUCCESS(s)) return true;
    if (!unknown_request(s))
        fail_status(as_held_open(h_of(target.handle_), native_name(to), s), target.path_of(to), "cannot rename to");
    // Older systems replace no read-only file: the attribute goes first
    // (through a handle closed again, as no open file is replaced) and
    // comes back when the replacement fails. There, another name of a
    // read-only file replaced keeps its contents but not the attribute.
    const bool read_only = old_attributes != INVALID_FILE_ATTRIBUTES && (old_attributes & FILE_ATTRIBUTE_READONLY) != 0;
    auto set_old = [&](DWORD attributes) {
        HANDLE o;
        if (!NT_SUCCESS(open_entry(h_of(target.handle_), native_name(to), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, o)))
            return;
        set_attributes(o, attributes);
        CloseHandle(o);
    };
    if (read_only) set_old(old_attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    s = request.send(h, TRUE, FileRenameInformation);
    if (NT_SUCCESS(s)) return true;
    if (read_only) set_old(old_attributes);
    fail_status(as_held_open(h_of(target.handle_), native_name(to), s), target.path_of(to), "cannot rename to");
}

void folder::remove_file(const any::string& name) const {
    check_name(name);
    HANDLE h;
    NTSTATUS s = open_entry(h_of(handle_), native_name(name), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, h);
    if (!NT_SUCCESS(s)) fail_status(s, path_of(name), "cannot delete");
    win32::scoped_handle entry(h);
    DWORD attributes = attributes_of(h);
    // A link to a folder goes as a file does; a folder itself does not.
    if (attributes != INVALID_FILE_ATTRIBUTES && is_directory(attributes) && !is_reparse_point(attributes) &&
        !named_link(h_of(handle_), native_name(name)))
        fail(ERROR_ACCESS_DENIED, path_of(name), "cannot delete");
    s = delete_through(h, attributes);
    if (!NT_SUCCESS(s)) fail_status(s, path_of(name), "cannot delete");
}

void folder::remove_folder(const any::string& name) const {
    check_name(name);
    HANDLE h;
    NTSTATUS s = open_subfolder(h_of(handle_), native_name(name), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, h);
    if (!NT_SUCCESS(s)) fail_status(s, path_of(name), "cannot delete");
    win32::scoped_handle entry(h);
    DWORD attributes = attributes_of(h);
    if (attributes != INVALID_FILE_ATTRIBUTES && (is_reparse_point(attributes) || named_link(h_of(handle_), native_name(name))))
        fail(ERROR_DIRECTORY, path_of(name), "cannot delete");
    s = delete_through(h, attributes);
    if (!NT_SUCCESS(s)) fail_status(s, path_of(name), "cannot delete");
}

void folder::remove_tree(const any::string& name) const {
    check_name(name);
    constexpr ACCESS_MASK level_access = folder_access | DELETE | FILE_WRITE_ATTRIBUTES;
    constexpr ACCESS_MASK entry_access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    constexpr std::size_t open_limit = 32;

    // The folders from `name` down to the one being emptied. Each level is
    // entered by handle from the one above; only the deepest few keep their
    // handles, and a closed one is opened again from the nearest open one
    // above it (or this folder).
    struct level {
        explicit level(any::string n) : name(std::move(n)) {}
        any::string name;
        HANDLE handle = INVALID_HANDLE_VALUE;
        DWORD attributes = INVALID_FILE_ATTRIBUTES;
        bool listed = false;
        std::vector<any::string> folders;  // still to be removed
    };
    std::vector<level> levels;
    std::size_t open_count = 0;
    struct closer {
        std::vector<level>& levels;
        ~closer() {
            for (level& l : levels)
                if (l.handle != INVALID_HANDLE_VALUE) CloseHandle(l.handle);
        }
    } close_all{levels};

    auto path_at = [&](std::size_t depth) {
        io::path p = path_;
        for (std::size_t i = 0; i <= depth; ++i) p.append(levels[i].name);
        return p;
    };
    auto close_level = [&](level& l) {
        if (l.handle == INVALID_HANDLE_VALUE) return;
        CloseHandle(l.handle);
        l.handle = INVALID_HANDLE_VALUE;
        --open_count;
    };
    auto handle_at = [&](std::size_t depth) -> HANDLE {
        if (levels[depth].handle != INVALID_HANDLE_VALUE) return levels[depth].handle;
        std::size_t from = depth;
        while (from > 0 && levels[from - 1].handle == INVALID_HANDLE_VALUE) --from;
        for (std::size_t i = from; i <= depth; ++i) {
            HANDLE above = i == 0 ? h_of(handle_) : levels[i - 1].handle;
            HANDLE h;
            NTSTATUS s = open_subfolder(above, native_name(levels[i].name), level_access, h);
            if (!NT_SUCCESS(s)) fail_status(s, path_at(i), "cannot open");
            DWORD attributes = attributes_of(h);
            if (attributes == INVALID_FILE_ATTRIBUTES || is_reparse_point(attributes) ||
                named_link(above, native_name(levels[i].name))) {
                CloseHandle(h);
                raise_about("", path_at(i), " is a link; not followed", where);
            }
            levels[i].handle = h;
            levels[i].attributes = attributes;
            ++open_count;
            // The shallowest open ones close first: the walk goes on below.
            for (std::size_t j = 0; open_count > open_limit && j < i; ++j) close_level(levels[j]);
        }
        return levels[depth].handle;
    };

    // What is not a folder goes at once, through the handle it was looked
    // at by: a link, never what it points to.
    auto remove_entry = [&](HANDLE parent, const any::string& entry, const io::path& where_it_is) -> bool {
        HANDLE h;
        NTSTATUS s = open_entry(parent, native_name(entry), entry_access, h);
        if (!NT_SUCCESS(s)) {
            if (missing(dos_error(s))) return false;
            fail_status(s, where_it_is, "cannot delete");
        }
        win32::scoped_handle held(h);
        DWORD attributes = attributes_of(h);
        if (attributes != INVALID_FILE_ATTRIBUTES && is_directory(attributes) && !is_reparse_point(attributes) &&
            !named_link(parent, native_name(entry)))
            return true;
        s = delete_through(h, attributes);
        if (!NT_SUCCESS(s)) fail_status(s, where_it_is, "cannot delete");
        return false;
    };

    if (!remove_entry(h_of(handle_), name, path_of(name))) return;
    levels.emplace_back(name);
    while (!levels.empty()) {
        const std::size_t depth = levels.size() - 1;
        HANDLE here = handle_at(depth);
        level& at = levels[depth];
        if (!at.listed) {
            std::vector<any::string> names;
            if (!list_handle(here, names)) fail(GetLastError(), path_at(depth), "cannot list");
            for (const any::string& entry : names)
                if (remove_entry(here, entry, path_at(depth).append(entry))) at.folders.push_back(entry);
            at.listed = true;
        }
        if (!at.folders.empty()) {
            any::string next = std::move(at.folders.back());
            at.folders.pop_back();
            levels.emplace_back(std::move(next));
            continue;
        }
        // Empty now: it goes through its own handle.
        NTSTATUS s = delete_through(here, at.attributes, h_of(handle_));
        if (!NT_SUCCESS(s)) fail_status(s, path_at(depth), "cannot delete");
        close_level(at);
        levels.pop_back();
    }
}

std::vector<any::string> folder::list() const {
    std::vector<any::string> names;
    if (!list_handle(h_of(handle_), names)) fail(GetLastError(), path_, "cannot list");
    return names;
}

// Making a symbolic link needs a privilege or developer mode, and the
// call takes a path, not a folder handle: nothing here makes one.
void folder::make_link(const any::string& name, const any::string&) const {
    check_name(name);
    raise_about("", path_of(name), ": links are not made on this system", where);
}

void folder::make_hard_link(const folder& source, const any::string& from, const any::string& name) const {
    source.check_name(from);
    check_name(name);
    HANDLE h;
    NTSTATUS s = open_relative(h_of(source.handle_), native_name(from), FILE_READ_ATTRIBUTES, share_all, FILE_OPEN,
                               FILE_NON_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT, h);
    if (!NT_SUCCESS(s)) fail_status(s, source.path_of(from), "cannot open");
    win32::scoped_handle file(h);
    // The new name relative to this folder's handle, as a rename is.
    s = rename_request(h_of(handle_), native_name(name)).send(h, FALSE, FileLinkInformation);
    if (!NT_SUCCESS(s)) fail_status(s, path_of(name), "cannot create");
}

void folder::open_file(const any::string& name, io::fork& f) const {
    check_name(name);
    HANDLE h;
    NTSTATUS s = open_relative(h_of(handle_), native_name(name), FILE_GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               FILE_OPEN, FILE_NON_DIRECTORY_FILE, h);
    if (!NT_SUCCESS(s)) fail_status(s, path_of(name), "cannot open");
    // A reparse point is not the file it names.
    if (is_reparse_point(attributes_of(h))) {
        CloseHandle(h);
        raise_about("", path_of(name), " is a link; not followed", where);
    }
    f.adopt(reinterpret_cast<std::intptr_t>(h));
}

void folder::set_entry_time(const any::string&, file_time) const noexcept {}

void folder::set_entry_owner(const any::string&, std::uint32_t, std::uint32_t) const noexcept {}

void folder::store_metadata(const item_metadata& m) const {
    if (!is_open()) return;
    // Folder handles do not write attributes: a handle for that, of the
    // same folder.
    HANDLE h;
    if (!NT_SUCCESS(open_relative(h_of(handle_), std::u16string(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                  share_all, FILE_OPEN, FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT, h)))
        return;
    platform::store_metadata(reinterpret_cast<platform::handle>(h), m);
    CloseHandle(h);
}

bool in_use(const io::exception& e) noexcept {
    return e.code() == ERROR_SHARING_VIOLATION || e.code() == ERROR_LOCK_VIOLATION;
}

}  // namespace io
