#include "app/installer.h"

#include <windows.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "any/drive_designator.h"
#include "any/utf8_coder.h"
#include "app/command_line.h"
#include "app/wide_buffer_internal.h"
#include "io/exception.h"
#include "io/system_win32.h"
#include "un/cancel.h"
#include "un/exception.h"

namespace velmora::self::installer {

namespace {

constexpr const char* where = "velmora::self::installer";

using io::windows::scoped_handle;
using io::windows::system_text;

std::u16string environment(const wchar_t* name) {
    // With no buffer the call returns the size including the closing null; the second call returns
    // the length without it, which is what text() needs. A variable that is unset gives an empty
    // string.
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return {};
    wide_buffer buffer(n);
    n = GetEnvironmentVariableW(name, buffer.data(), n);
    return buffer.text(n);
}

[[noreturn]] void fail(const std::string& what, DWORD code) {
    throw io::exception(what + ": " + system_text(code), where, code);
}

// The security descriptor that gives the current user alone full access,
// inherited by everything made below.
struct private_access {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    private_access() {
        HANDLE opened = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) fail("cannot read the user's identity", GetLastError());
        const scoped_handle token(opened);
        DWORD size = 0;
        GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
        std::vector<unsigned char> buffer(size);
        if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
            fail("cannot read the user's identity", GetLastError());
        wchar_t* sid = nullptr;
        if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid))
            fail("cannot read the user's identity", GetLastError());
        const std::u16string text = u"D:P(A;OICI;FA;;;" + from_wide(sid) + u")";
        LocalFree(sid);
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(text), SDDL_REVISION_1, &descriptor, nullptr))
            fail("cannot make a private folder's access list", GetLastError());
    }
    ~private_access() { LocalFree(descriptor); }
    private_access(const private_access&) = delete;
    private_access& operator=(const private_access&) = delete;
};

// The command line's first word: quoted, or up to the first blank.
std::u16string program_of(const std::u16string& line, std::size_t& end) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    if (i < line.size() && line[i] == u'"') {
        // For "a b" /s, quotes included, the closing quote is at 4: the word is a b and end is 5.
        // Without a closing quote the rest of the line is the word.
        const std::size_t close = line.find(u'"', i + 1);
        end = close == std::u16string::npos ? line.size() : close + 1;
        return line.substr(i + 1, (close == std::u16string::npos ? line.size() : close) - i - 1);
    }
    // A line of nothing but blanks gives an empty word, with end at the line's length.
    end = line.find_first_of(u" \t", i);
    if (end == std::u16string::npos) end = line.size();
    return line.substr(i, end - i);
}

// The program's full name: below the extracted folder when named relative
// and found there, else along PATH, never in the stub's own folder (where a
// downloaded file may lie in wait) nor in the current folder.
std::u16string locate(const std::u16string& program, const std::u16string& folder) {
    const bool absolute = any::starts_with_drive_designator(program) || program.rfind(u"\\\\", 0) == 0;
    if (absolute) return program;
    wide_buffer found(32768);
    const std::u16string here = folder;
    const wchar_t* extension = program.find(u'.') == std::u16string::npos ? L".exe" : nullptr;
    if (SearchPathW(wide(here), wide(program), extension, static_cast<DWORD>(found.size()), found.data(), nullptr))
        return from_wide(found.data());
    const bool bare = program.find_first_of(u"\\/") == std::u16string::npos;
    const std::u16string path = environment(L"PATH");
    if (bare && !path.empty() &&
        SearchPathW(wide(path), wide(program), extension, static_cast<DWORD>(found.size()), found.data(), nullptr))
        return from_wide(found.data());
    return {};
}

}  // namespace

any::string expand(const std::string& destination) {
    std::u16string text = any::utf8_coder::from_utf8(destination).wide();
    if (text == u"~" || text.rfind(u"~\\", 0) == 0 || text.rfind(u"~/", 0) == 0)
        text = environment(L"USERPROFILE") + text.substr(1);
    // The first call gives the size needed, closing null included, and the second fills the
    // buffer. If either fails, the text is returned with its variables unexpanded.
    DWORD n = ExpandEnvironmentStringsW(wide(text), nullptr, 0);
    if (n == 0) return any::string(text);
    wide_buffer buffer(n);
    n = ExpandEnvironmentStringsW(wide(text), buffer.data(), n);
    if (n == 0) return any::string(text);
    return any::string(from_wide(buffer.data()));
}

std::string random_name() {
    // The system's generator (RtlGenRandom), as rand_s uses it.
    using generator = BOOLEAN(WINAPI*)(PVOID, ULONG);
    // The flag limits the search to the system folder, so a DLL of the same name beside the stub
    // is not loaded.
    HMODULE advapi = LoadLibraryExW(L"advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    auto generate = advapi ? reinterpret_cast<generator>(
                                 reinterpret_cast<void*>(GetProcAddress(advapi, "SystemFunction036")))
                           : nullptr;
    unsigned char bytes[8] = {};
    const bool ok = generate != nullptr && generate(bytes, sizeof bytes);
    if (advapi) FreeLibrary(advapi);
    if (!ok) throw io::exception("no random numbers for a temporary folder's name", where, GetLastError());
    return hex_text(bytes, sizeof bytes);
}

any::string make_private_folder(const any::string& base, const std::function<std::string()>& random_name) {
    std::u16string folder = base.wide();
    if (folder.empty()) {
        wide_buffer buffer(MAX_PATH + 2);
        const DWORD n = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
        // A result larger than the buffer is the size that would have been needed, and the buffer
        // then holds no path.
        if (n == 0 || n > buffer.size()) fail("cannot find the temporary folder", GetLastError());
        folder = from_wide(buffer.data());
    }
    while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
    // attributes only borrows the descriptor, so access must live until the last CreateDirectoryW
    // call.
    private_access access;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, access.descriptor, FALSE};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::u16string candidate = folder + u"\\velk-" + any::utf8_coder::from_utf8(random_name()).wide();
        // Fails on any name that is taken, a link or a junction included.
        if (CreateDirectoryW(wide(candidate), &attributes)) return any::string(candidate);
        const DWORD e = GetLastError();
        // Only a taken name is worth another attempt; other errors would meet the next name as
        // well.
        if (e != ERROR_ALREADY_EXISTS && e != ERROR_FILE_EXISTS)
            fail("cannot make a temporary folder in " + any::utf8_coder::to_utf8(any::string(folder)), e);
    }
    throw io::exception("cannot make a temporary folder: every name was taken", where, ERROR_ALREADY_EXISTS);
}

int run_command(const std::string& command, const any::string& folder, const std::vector<any::string>& arguments) {
    un::check_cancel();
    std::u16string line = any::utf8_coder::from_utf8(command).wide();
    std::size_t end = 0;
    const std::u16string named = program_of(line, end);
    const std::u16string program = locate(named, folder.wide());
    for (const any::string& a : arguments) line += u" " + quote_windows_word(a.wide());
    if (program.empty()) throw program_not_found(command, any::string(named), ERROR_FILE_NOT_FOUND);
    // The call may write into the command line: a copy of it.
    std::u16string writable = line;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(wide(program), any::wide(writable), nullptr, nullptr, FALSE, 0, nullptr, wide(folder.wide()),
                        &startup, &process)) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
            throw program_not_found(command, any::string(named), e);
        fail("cannot run \"" + command + "\"", e);
    }
    const scoped_handle thread(process.hThread), child(process.hProcess);
    WaitForSingleObject(child.get(), INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(child.get(), &code);
    return static_cast<int>(code);
}

namespace {

// Long names ("\\?\" form) at every length, so that a deep tree is
// reached to its end, and the form people know, for messages.
std::u16string long_form(const std::u16string& path) { return io::windows::long_form(path, 0); }
std::u16string shown(const std::u16string& path) {
    if (path.rfind(u"\\\\?\\UNC\\", 0) == 0) return u"\\\\" + path.substr(8);
    if (path.rfind(u"\\\\?\\", 0) == 0) return path.substr(4);
    return path;
}

// One pass over the folder, deepest entries first, without recursion (a
// command may leave a tree deeper than the stack). A link or junction is
// removed itself, never entered; read-only entries are made writable
// first. Returns true when the folder is gone; `problem` says the last
// failure.
bool remove_pass(const std::u16string& top, std::u16string& problem) {
    struct pending {
        std::u16string path;
        bool listed;
    };
    std::vector<pending> stack{{top, false}};
    problem.clear();
    // The first failure of the pass: what the others follow from.
    const auto note = [&problem](const std::u16string& path, DWORD code) {
        if (problem.empty()) problem = u"cannot delete \"" + shown(path) + u"\": " + any::utf8_coder::from_utf8(system_text(code)).wide();
    };
    // A name that is gone already is no failure.
    const auto gone = [](DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; };
    const auto writable = [](const std::u16string& path, DWORD attributes) {
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
            SetFileAttributesW(wide(path), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    };
    bool complete = true;
    {
        const DWORD attributes = GetFileAttributesW(wide(top));
        if (attributes == INVALID_FILE_ATTRIBUTES) return gone(GetLastError());
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            // Not this program's folder any more: nothing below is entered.
            note(top, ERROR_CANT_ACCESS_FILE);
            return false;
        }
        writable(top, attributes);
    }
    while (!stack.empty()) {
        if (stack.back().listed) {
            const std::u16string path = std::move(stack.back().path);
            stack.pop_back();
            if (!RemoveDirectoryW(wide(path)) && !gone(GetLastError())) {
                note(path, GetLastError());
                complete = false;
            }
            continue;
        }
        stack.back().listed = true;
        const std::u16string folder = stack.back().path;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileExW(wide(folder + u"\\*"), FindExInfoBasic, &found, FindExSearchNameMatch,
                                         nullptr, 0);
        if (search == INVALID_HANDLE_VALUE) {
            if (!gone(GetLastError()) && GetLastError() != ERROR_NO_MORE_FILES) {
                note(folder, GetLastError());
                complete = false;
            }
            continue;
        }
        do {
            const std::u16string name = from_wide(found.cFileName);
            if (name == u"." || name == u"..") continue;
            const std::u16string path = folder + u"\\" + name;
            const DWORD attributes = found.dwFileAttributes;
            const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            if (directory && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
                writable(path, attributes);
                stack.push_back({path, false});
                continue;
            }
            // A file, or a link or junction of either kind: the entry itself goes.
            if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) writable(path, attributes);
            const BOOL removed = directory ? RemoveDirectoryW(wide(path)) : DeleteFileW(wide(path));
            if (!removed && !gone(GetLastError())) {
                note(path, GetLastError());
                complete = false;
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    return complete;
}

}  // namespace

std::string remove_folder(const any::string& folder) noexcept {
    try {
        const std::u16string top = long_form(folder.wide());
        // Another process may still hold the folder for a moment after the
        // command ended (a console host has it as its current folder, a
        // scanner has a file open): a few more passes before giving up.
        std::u16string problem;
        for (int pass = 0; pass < 40; ++pass) {
            if (remove_pass(top, problem)) return {};
            Sleep(50);
        }
        return "The temporary folder " + any::utf8_coder::to_utf8(folder) + " was not removed entirely (" +
               any::utf8_coder::to_utf8(any::string(problem)) + ").";
    } catch (...) {
        return {};
    }
}

}  // namespace velmora::self::installer
