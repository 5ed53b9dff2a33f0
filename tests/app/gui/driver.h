// A small driver for the stub's Windows dialogs: starts the stub, finds its
// windows by caption, reads their controls, types and presses buttons
// through window messages, and photographs the screen for a person to look
// at. Every wait is a bounded poll.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test::gui {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds window_limit = 30s;

class process {
public:
    // Starts `program` with the command-line tail `tail` in `folder`;
    // `detached`: with no console and no standard handles, as a program
    // started from the desktop.
    process(const std::filesystem::path& program, const std::string& tail, const std::filesystem::path& folder,
            bool detached = false);
    ~process();
    process(const process&) = delete;
    process& operator=(const process&) = delete;

    DWORD id() const { return info_.dwProcessId; }
    // The exit code, or nothing when it still runs after `limit`.
    std::optional<DWORD> wait(std::chrono::milliseconds limit = window_limit);

private:
    PROCESS_INFORMATION info_{};
    bool done_ = false;
};

// What kind of window of the stub to wait for: the dialogs are told apart
// by a control of their own; a message box has none of them.
enum class window_kind { destination, passphrase, progress, overwrite, in_use, message_box, any_other };

// The first visible top-level window of `owner` with the caption and kind;
// nothing if none appears within the limit or the process ends.
std::optional<HWND> wait_for(process& owner, window_kind kind, const wchar_t* caption = L"Self-Extracting Archive",
                             std::chrono::milliseconds limit = window_limit);
// Waits until `window` is gone (bounded).
bool wait_gone(HWND window, std::chrono::milliseconds limit = window_limit);

std::wstring text_of(HWND window);
std::wstring class_of(HWND window);
// The message box's message (its one static text with words in it).
std::wstring message_of(HWND box);

// A control as a dialog template describes it; rectangles in dialog units.
struct control {
    int id;
    const wchar_t* class_name;
    const wchar_t* text;  // nullptr: not checked
    RECT units;           // left, top, width, height
    DWORD style;          // bits that must be set
    DWORD ex_style;       // extended bits that must be set
    DWORD absent_style = 0;
    bool bordered = false;  // a border or a sunken edge
};
// Gtest failures for every difference between the dialog and the table;
// the template is `width` by `height` dialog units.
void expect_controls(HWND dialog, const std::vector<control>& expected, int width = 300, int height = 60);
// The controls that Tab visits from the first one, in order, by id.
std::vector<int> tab_order(HWND dialog);

void type_into(HWND dialog, int id, const std::wstring& text);
// The button's click as the dialog sees it, posted (the dialog may end).
void press(HWND dialog, int id);
// A key pressed while `window` has the focus, posted.
void press_key(HWND window, WPARAM key);

// Saves the part of the virtual screen that `window` covers as
// <build>/screenshots/<name>.png.
void screenshot(HWND window, const std::string& name);

std::wstring wide(const std::string& utf8);

}  // namespace velmora::test::gui
