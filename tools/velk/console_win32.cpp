/*
 * Does the tool's terminal and descriptor work with Win32 console and file calls. Prompts read
 * UTF-16 from the console and hand on UTF-8, and a control handler turns Ctrl-C into the cancel
 * flag that interrupted() reads. Writes bypass the C runtime's text mode by going to the
 * descriptor's handle.
 */
#include "console.h"

#include <windows.h>
#include <io.h>

#include "un/cancel.h"

namespace velk {

namespace {

BOOL WINAPI on_control(DWORD) {
    // Runs on a thread the system makes for the event, so it does no more than set the flag. TRUE
    // stops the default handler, which would end the process.
    un::request_cancel();
    return TRUE;
}

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    // The first call measures and the second converts into a buffer of that size.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::optional<std::string> console_line(const std::string& prompt, bool echo) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    // GetConsoleMode fails on a file or pipe, so redirected input gives nullopt and the prompt is
    // not shown.
    if (in == INVALID_HANDLE_VALUE || in == nullptr || !GetConsoleMode(in, &saved)) return std::nullopt;
    if (!echo) SetConsoleMode(in, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    WriteFile(err, prompt.data(), static_cast<DWORD>(prompt.size()), &written, nullptr);
    std::wstring line;
    bool complete = false;
    wchar_t c;
    DWORD got = 0;
    while (ReadConsoleW(in, &c, 1, &got, nullptr) && got == 1) {
        if (c == L'\n') {
            complete = true;
            break;
        }
        // Units are gathered before conversion, so the two halves of a surrogate pair reach utf8()
        // together.
        if (c != L'\r') line.push_back(c);
    }
    if (!echo) {
        SetConsoleMode(in, saved);
        // With echo off the user's Enter did not move the cursor, so the line break is written
        // here.
        WriteFile(err, "\r\n", 2, &written, nullptr);
    }
    // Enter alone gives an empty string; nullopt is for input that ended before anything was
    // typed.
    if (!complete && line.empty()) return std::nullopt;
    return utf8(line);
}

}  // namespace

bool is_terminal(int descriptor) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

int terminal_width() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        int width = info.srWindow.Right - info.srWindow.Left + 1;
        if (width > 20) return width;
    }
    return 80;
}

std::optional<std::string> read_secret(const std::string& prompt) { return console_line(prompt, false); }
std::optional<std::string> read_answer(const std::string& prompt) { return console_line(prompt, true); }

long read_some(int descriptor, char* buffer, unsigned count) { return _read(descriptor, buffer, count); }

write_outcome write_all(int descriptor, const char* buffer, std::size_t count, std::uint32_t& code) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    while (count > 0) {
        DWORD n = 0;
        // WriteFile counts in 32 bits, so a larger buffer goes out in pieces of at most 1 GiB: 2.5
        // GiB takes at least three writes.
        const DWORD ask = static_cast<DWORD>(count < (1u << 30) ? count : (1u << 30));
        if (!WriteFile(h, buffer, ask, &n, nullptr)) {
            code = GetLastError();
            return code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA ? write_outcome::reader_gone
                                                                       : write_outcome::failed;
        }
        buffer += n;
        count -= n;
    }
    return write_outcome::written;
}

void catch_interruptions() {
    SetConsoleCtrlHandler(on_control, TRUE);
    // The tool's texts are UTF-8 (its manifest makes that the code page):
    // the console shows them as such.
    if (GetACP() == CP_UTF8) SetConsoleOutputCP(CP_UTF8);
}

bool interrupted() { return un::cancel_requested(); }

}  // namespace velk
