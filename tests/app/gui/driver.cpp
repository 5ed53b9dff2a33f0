/*
 * Runs a program and works its dialogs from outside, in another process. A test constructs
 * `process`, gets a window handle from `wait_for`, and hands that handle to the functions that
 * read, compare, type or click. `wait_for` enumerates the desktop's top-level windows again on
 * each poll, and `visit` with `is_kind` decides which one matches. Reads and typing are sent and
 * finish before the call returns; clicks and keys are posted, so a test has to wait for their
 * effect, for example with `wait_gone` or another `wait_for`.
 */
#include "driver.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/resources/resource.h"

namespace velmora::test::gui {
namespace {

using clock = std::chrono::steady_clock;
constexpr auto poll_interval = 20ms;

bool has_child(HWND window, int id) { return GetDlgItem(window, id) != nullptr; }

// The kinds overlap: a window with an IDOK button and none of the five own controls is both
// `message_box` and `any_other`.
bool is_kind(HWND w, window_kind kind) {
    const bool destination = has_child(w, VELMORA_IDC_DESTINATION);
    const bool passphrase = has_child(w, VELMORA_IDC_PASSPHRASE);
    const bool progress = has_child(w, VELMORA_IDC_PROGRESS_BAR);
    const bool overwrite = has_child(w, VELMORA_IDC_YES_TO_ALL);
    const bool in_use = has_child(w, VELMORA_IDC_SKIP);
    const bool ours = destination || passphrase || progress || overwrite || in_use;
    switch (kind) {
    case window_kind::destination: return destination;
    case window_kind::passphrase: return passphrase;
    case window_kind::progress: return progress;
    case window_kind::overwrite: return overwrite;
    case window_kind::in_use: return in_use;
    case window_kind::message_box: return !ours && has_child(w, IDOK);
    case window_kind::any_other: return !ours;
    }
    return false;
}

// Carries the criteria into `visit` and the result back out through its LPARAM. A null `caption`
// matches every title.
struct search {
    DWORD process;
    window_kind kind;
    const wchar_t* caption;
    HWND found = nullptr;
};

BOOL CALLBACK visit(HWND w, LPARAM l) {
    auto* s = reinterpret_cast<search*>(l);
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    // TRUE continues the enumeration. The process is compared first, so `text_of` below sends
    // messages only to windows of the program under test. #32770 is the system's window class for
    // dialogs and message boxes alike.
    if (owner != s->process || !IsWindowVisible(w) || class_of(w) != L"#32770") return TRUE;
    if (s->caption && text_of(w) != s->caption) return TRUE;
    if (!is_kind(w, s->kind)) return TRUE;
    s->found = w;
    return FALSE;
}

}  // namespace

// The length is passed explicitly, so no terminator is counted. For an empty string the first call
// returns 0 and the result is empty.
std::wstring wide(const std::string& utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

process::process(const std::filesystem::path& program, const std::string& tail, const std::filesystem::path& folder,
                 bool detached) {
    std::wstring line = L"\"" + program.wstring() + L"\"";
    if (!tail.empty()) line += L" " + wide(tail);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (detached) startup.dwFlags = STARTF_USESTDHANDLES;  // every handle null
    // With no application name given, the program is taken from the command line, which is why its
    // path is quoted above. CreateProcessW may write into that buffer, so it has to be a mutable
    // string.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, detached ? DETACHED_PROCESS : 0, nullptr,
                        folder.wstring().c_str(), &startup, &info_)) {
        ADD_FAILURE() << "cannot start " << program << ": error " << GetLastError();
        done_ = true;
    }
}

// A program still running here fails the test. One that has exited without anyone calling `wait`
// is accepted silently.
process::~process() {
    if (!done_ && info_.hProcess) {
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
            ADD_FAILURE() << "the stub was still running; stopped";
            TerminateProcess(info_.hProcess, 99);
            // Termination is asynchronous; this gives the process up to five seconds to be really
            // gone.
            WaitForSingleObject(info_.hProcess, 5000);
        }
    }
    if (info_.hThread) CloseHandle(info_.hThread);
    if (info_.hProcess) CloseHandle(info_.hProcess);
}

// A zero limit only asks whether the process has ended. Once an exit is seen, `done_` spares the
// destructor its check.
std::optional<DWORD> process::wait(std::chrono::milliseconds limit) {
    if (!info_.hProcess) return std::nullopt;
    if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    done_ = true;
    return code;
}

std::optional<HWND> wait_for(process& owner, window_kind kind, const wchar_t* caption,
                             std::chrono::milliseconds limit) {
    const auto deadline = clock::now() + limit;
    // The search runs before the first deadline check, so even a zero limit looks once.
    do {
        search s{owner.id(), kind, caption};
        EnumWindows(visit, reinterpret_cast<LPARAM>(&s));
        if (s.found) return s.found;
        std::this_thread::sleep_for(poll_interval);
    } while (clock::now() < deadline && !owner.wait(0ms));
    return std::nullopt;
}

bool wait_gone(HWND window, std::chrono::milliseconds limit) {
    const auto deadline = clock::now() + limit;
    // A window that is merely hidden counts as gone too.
    while (IsWindow(window) && IsWindowVisible(window)) {
        if (clock::now() >= deadline) return false;
        std::this_thread::sleep_for(poll_interval);
    }
    return true;
}

std::wstring text_of(HWND window) {
    // WM_GETTEXT works across processes for every class.
    LRESULT n = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    // One extra character holds the terminator that WM_GETTEXT writes but does not count: for "OK"
    // the buffer is 3 long and is cut back to 2.
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    n = SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(n));
    return text;
}

std::wstring class_of(HWND window) {
    wchar_t name[256];
    int n = GetClassNameW(window, name, 256);
    return std::wstring(name, static_cast<std::size_t>(n));
}

std::wstring message_of(HWND box) {
    std::wstring found;
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (_wcsicmp(class_of(c).c_str(), L"Static") != 0) continue;
        std::wstring t = text_of(c);
        // A message box's icon is a Static control as well, so the longest text wins.
        if (t.size() > found.size()) found = t;
    }
    return found;
}

namespace {

// MapDialogRect works only inside the dialog's own process; the base units
// follow from the client area and the template's size in units.
RECT to_pixels(HWND dialog, RECT units, int width, int height) {
    RECT client;
    GetClientRect(dialog, &client);
    int bx = 0, by = 0;
    // Looks for the base unit that reproduces the client size. With a 300 by 60 template and a
    // client area of 450 by 98, bx is 6 (300*6/4 = 450) and by is 13 (60*13/8 = 97.5, rounded to
    // 98).
    for (int b = 1; b < 64 && !bx; ++b) {
        if (MulDiv(width, b, 4) == client.right) bx = b;
    }
    for (int b = 1; b < 128 && !by; ++b) {
        if (MulDiv(height, b, 8) == client.bottom) by = b;
    }
    EXPECT_TRUE(bx && by) << "dialog client area " << client.right << " by " << client.bottom;
    // On input `right` and `bottom` are a width and a height; the result holds edges. With base
    // units 6 and 13, units {7, 7, 50, 14} become {11, 11, 86, 34}.
    return {MulDiv(units.left, bx, 4), MulDiv(units.top, by, 8), MulDiv(units.left + units.right, bx, 4),
            MulDiv(units.top + units.bottom, by, 8)};
}

}  // namespace

void expect_controls(HWND dialog, const std::vector<control>& expected, int width, int height) {
    for (const control& c : expected) {
        HWND item = nullptr;
        if (c.id == -1) {
            // Controls without an id are found by their text.
            for (HWND w = GetWindow(dialog, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
                if (c.text && text_of(w) == c.text) item = w;
            }
        } else {
            item = GetDlgItem(dialog, c.id);
        }
        // A missing control ends the whole comparison, so the rest of the table goes unchecked.
        ASSERT_NE(item, nullptr) << "control " << c.id;
        const std::string label = "control " + std::to_string(c.id);
        // Only 16 bits are compared, so -1 and 65535 are the same id.
        EXPECT_EQ(GetDlgCtrlID(item) & 0xFFFF, c.id & 0xFFFF) << label;
        EXPECT_EQ(_wcsicmp(class_of(item).c_str(), c.class_name), 0) << label;
        if (c.text) {
            EXPECT_EQ(text_of(item), c.text) << label;
        }
        const RECT want = to_pixels(dialog, c.units, width, height);
        RECT got;
        GetWindowRect(item, &got);
        // Converts both corners from screen to client coordinates, the system `to_pixels` answers
        // in.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&got), 2);
        // Base units that are not whole pixels (150 %) round either way.
        EXPECT_NEAR(got.left, want.left, 1) << label;
        EXPECT_NEAR(got.top, want.top, 1) << label;
        EXPECT_NEAR(got.right, want.right, 1) << label;
        EXPECT_NEAR(got.bottom, want.bottom, 1) << label;
        const DWORD style = static_cast<DWORD>(GetWindowLongW(item, GWL_STYLE));
        const DWORD ex_style = static_cast<DWORD>(GetWindowLongW(item, GWL_EXSTYLE));
        // Bits beyond the listed ones are tolerated; those that must be clear go in
        // `absent_style`.
        EXPECT_EQ(style & c.style, c.style) << label << std::hex << " style " << style;
        EXPECT_EQ(style & c.absent_style, 0u) << label << std::hex << " style " << style;
        EXPECT_EQ(ex_style & c.ex_style, c.ex_style) << label << std::hex << " extended style " << ex_style;
        // The dialog manager draws a bordered edit box with a sunken edge.
        if (c.bordered) {
            EXPECT_TRUE((style & WS_BORDER) || (ex_style & WS_EX_CLIENTEDGE)) << label;
        }
    }
}

// Replaces the whole text. Being sent, it is in place before a `press` that follows.
void type_into(HWND dialog, int id, const std::wstring& text) {
    SendMessageW(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void press(HWND dialog, int id) {
    // The notification goes straight to the dialog, so it arrives even if the button is disabled.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void press_key(HWND window, WPARAM key) {
    PostMessageW(window, WM_KEYDOWN, key, 1);
    // Bits 30 and 31 mark the key as previously down and now being released.
    PostMessageW(window, WM_KEYUP, key, 1 | (1u << 30) | (1u << 31));
}

std::vector<int> tab_order(HWND dialog) {
    std::vector<int> ids;
    HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    // The tab order is a ring, so coming back to `first` ends the walk; the cap of 16 stops it if
    // that never happens.
    for (HWND c = first; c && ids.size() < 16;) {
        ids.push_back(GetDlgCtrlID(c));
        c = GetNextDlgTabItem(dialog, c, FALSE);
        if (c == first) break;
    }
    return ids;
}

void screenshot(HWND window, const std::string& name) {
    const char* display = std::getenv("DISPLAY");
    if (!display) return;
    // The command below writes through VELMORA_SCREENSHOTS_UNIX, so both macros have to name the
    // same folder.
    std::filesystem::create_directories(VELMORA_SCREENSHOTS);
    RECT r;
    GetWindowRect(window, &r);
    // Let the window finish painting first.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // The crop is width x height + left + top: a window from (100, 50) to (550, 200) gives
    // 450x150+100+50.
    std::string command = "/usr/bin/import -display " + std::string(display) + " -window root -crop " +
                          std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" +
                          std::to_string(r.left) + "+" + std::to_string(r.top) + " " VELMORA_SCREENSHOTS_UNIX "/" +
                          name + ".png";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        return;  // no picture is no failure
    }
    // Holds the test until the picture is taken, so that later steps cannot change the window
    // first.
    WaitForSingleObject(info.hProcess, 20000);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

}  // namespace velmora::test::gui
