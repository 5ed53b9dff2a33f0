// The dialogs built from the program's dialog resources, the system folder
// picker and the message boxes.
#include "app/dialogs.h"

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <optional>

#include "any/utf8_coder.h"
#include "app/evacuation.h"
#include "app/file_facts.h"
#include "app/resources/resource.h"
#include "app/wide_buffer_internal.h"

namespace velmora::self::dialogs {
namespace {

// The units of a message text (UTF-8), as the dialog calls take them.
std::u16string from_utf8(const std::string& text) { return any::utf8_coder::from_utf8(text).wide(); }

// The caption in force (an installer's title or the usual one).
const wchar_t* wide_caption() { return wide(current_caption().wide()); }

HINSTANCE instance() { return GetModuleHandleW(nullptr); }

// A control's whole text, however long.
std::u16string item_text(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    // One unit more than the reported length leaves room for the terminator. The reported length
    // can exceed the real one, so the text is cut to the count that was actually copied.
    wide_buffer buffer(static_cast<std::size_t>(GetWindowTextLengthW(item)) + 1);
    int n = GetWindowTextW(item, buffer.data(), static_cast<int>(buffer.size()));
    return buffer.text(static_cast<std::size_t>(std::max(n, 0)));
}

void wipe(std::u16string& s) { std::fill(s.begin(), s.end(), u'\0'); }

// The program's icon in the title bar (both sizes) of every window; loaded
// once, at the sizes the system uses.
void set_icons(HWND window) {
    static HANDLE big = LoadImageW(instance(), L"Icon", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                   GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR);
    static HANDLE small = LoadImageW(instance(), L"Icon", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                     GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR);
    if (big) SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (small) SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

// Only valid for the type the procedure stored at WM_INITDIALOG: the cast checks nothing, and
// before that message the result is null.
template <class Context>
Context* context_of(HWND dialog) {
    return reinterpret_cast<Context*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}

// The shell's folder picker, opened at `folder` when that folder exists:
// true with `folder` set when the user chose a folder that has a file
// system path.
bool pick_folder(HWND owner, std::u16string& folder) {
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    bool chosen = false;
    IFileOpenDialog* picker = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&picker)))) {
        FILEOPENDIALOGOPTIONS options = 0;
        picker->GetOptions(&options);
        picker->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR);
        picker->SetTitle(L"Select destination folder");
        IShellItem* start = nullptr;
        if (!folder.empty() &&
            SUCCEEDED(SHCreateItemFromParsingName(wide(folder), nullptr, IID_PPV_ARGS(&start)))) {
            picker->SetFolder(start);
            start->Release();
        }
        IShellItem* result = nullptr;
        if (SUCCEEDED(picker->Show(owner)) && SUCCEEDED(picker->GetResult(&result))) {
            PWSTR path = nullptr;
            if (SUCCEEDED(result->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
                folder = from_wide(path);
                chosen = true;
                CoTaskMemFree(path);
            }
            result->Release();
        }
        picker->Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return chosen;
}

struct destination_context {
    std::u16string folder;
    std::u16string problem;
};

// Why the last choice could not be used, below the folder, left of the
// buttons. Made here, not in the template: shown only when there is one.
constexpr int destination_problem_id = VELMORA_IDC_DESTINATION_PROBLEM;

void show_problem(HWND dialog, const std::u16string& problem) {
    RECT r{8, 36, 180, 58};  // dialog units
    MapDialogRect(dialog, &r);
    HWND text = CreateWindowExW(0, L"STATIC", wide(problem), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, r.left,
                                r.top, r.right - r.left, r.bottom - r.top, dialog,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(destination_problem_id)), instance(),
                                nullptr);
    SendMessageW(text, WM_SETFONT, SendMessageW(dialog, WM_GETFONT, 0, 0), FALSE);
}

INT_PTR CALLBACK destination_procedure(HWND dialog, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, GWLP_USERDATA, l);
        SetWindowTextW(dialog, wide_caption());
        set_icons(dialog);
        SetDlgItemTextW(dialog, VELMORA_IDC_DESTINATION,
                        wide(reinterpret_cast<destination_context*>(l)->folder));
        if (!reinterpret_cast<destination_context*>(l)->problem.empty()) {
            show_problem(dialog, reinterpret_cast<destination_context*>(l)->problem);
            MessageBeep(MB_ICONWARNING);
        }
        return TRUE;  // the focus goes to the first control: the folder
    case WM_COMMAND: {
        auto* context = context_of<destination_context>(dialog);
        switch (LOWORD(w)) {
        case IDOK:
            context->folder = item_text(dialog, VELMORA_IDC_DESTINATION);
            EndDialog(dialog, 1);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        case VELMORA_IDC_BROWSE: {
            // The picker opens where the text points; cancelled, it leaves
            // the text as the user typed it.
            std::u16string folder = item_text(dialog, VELMORA_IDC_DESTINATION);
            if (pick_folder(dialog, folder)) SetDlgItemTextW(dialog, VELMORA_IDC_DESTINATION, wide(folder));
            SendMessageW(dialog, DM_SETDEFID, IDOK, 0);
            SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDOK)), TRUE);
            SendDlgItemMessageW(dialog, VELMORA_IDC_BROWSE, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
            return TRUE;
        }
        }
        return FALSE;
    }
    }
    return FALSE;
}

struct passphrase_context {
    std::string text;
    passphrase_note note;
};

INT_PTR CALLBACK passphrase_procedure(HWND dialog, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowLongPtrW(dialog, GWLP_USERDATA, l);
        SetWindowTextW(dialog, wide_caption());
        set_icons(dialog);
        const passphrase_note note = reinterpret_cast<passphrase_context*>(l)->note;
        // The template's own text says that the passphrase is wrong.
        if (note == passphrase_note::empty)
            SetDlgItemTextW(dialog, VELMORA_IDC_WRONG,
                            wide(any::utf8_coder::from_utf8(passphrase_note_text(note)).wide()));
        ShowWindow(GetDlgItem(dialog, VELMORA_IDC_WRONG), note != passphrase_note::none ? SW_SHOW : SW_HIDE);
        SetFocus(GetDlgItem(dialog, VELMORA_IDC_PASSPHRASE));
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(w)) {
        case IDOK: {
            // The passphrase as velk stores it: the UTF-8 of what was typed.
            auto* context = context_of<passphrase_context>(dialog);
            std::fill(context->text.begin(), context->text.end(), '\0');
            any::string typed(item_text(dialog, VELMORA_IDC_PASSPHRASE));
            context->text = any::utf8_coder::to_utf8(typed);
            wipe(typed.wide());
            EndDialog(dialog, 1);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

struct overwrite_context {
    std::u16string question;
    std::u16string path;
    std::u16string existing;
    std::u16string archived;
};

std::optional<local_minute> local_time(std::uint64_t ticks) {
    if (ticks == 0) return std::nullopt;
    const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc, local;
    if (!FileTimeToSystemTime(&time, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return std::nullopt;
    return local_minute{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute};
}

// The question shows on one line, its path shortened in the middle by the
// control (the name and "Overwrite it?" stay); when it had to be
// shortened, the line below holds the whole path, to scroll through or
// copy. The line's edit control, in the same font, measures it.
void show_whole_path_when_shortened(HWND dialog, const overwrite_context& context) {
    HWND line = GetDlgItem(dialog, VELMORA_IDC_FULL_PATH);
    SetWindowTextW(line, wide(context.question));
    const LRESULT last = SendMessageW(line, EM_POSFROMCHAR, context.question.size() - 1, 0);
    RECT client;
    GetClientRect(line, &client);
    // The last character's start, and room for its width.
    const bool shortened = last == -1 || static_cast<short>(LOWORD(last)) + 8 > client.right;
    SetWindowTextW(line, wide(context.path));
    ShowWindow(line, shortened ? SW_SHOW : SW_HIDE);
}

INT_PTR CALLBACK overwrite_procedure(HWND dialog, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_INITDIALOG: {
        const auto& context = *reinterpret_cast<overwrite_context*>(l);
        SetWindowTextW(dialog, wide_caption());
        set_icons(dialog);
        SendDlgItemMessageW(dialog, VELMORA_IDC_QUESTION_ICON, STM_SETICON,
                            reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_QUESTION)), 0);
        SetDlgItemTextW(dialog, VELMORA_IDC_QUESTION, wide(context.question));
        SetDlgItemTextW(dialog, VELMORA_IDC_EXISTING, wide(context.existing));
        SetDlgItemTextW(dialog, VELMORA_IDC_ARCHIVED, wide(context.archived));
        show_whole_path_when_shortened(dialog, context);
        return TRUE;  // the focus goes to the first button: Yes
    }
    case WM_COMMAND:
        switch (LOWORD(w)) {
        case IDYES:
        case VELMORA_IDC_YES_TO_ALL:
        case IDNO:
        case VELMORA_IDC_NO_TO_ALL:
        case IDCANCEL:
            EndDialog(dialog, LOWORD(w));
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

// "... is open in another program.": Retry, Skip or Cancel (also Escape and
// the system menu's Close).
INT_PTR CALLBACK in_use_procedure(HWND dialog, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_INITDIALOG:
        SetWindowTextW(dialog, wide_caption());
        set_icons(dialog);
        SendDlgItemMessageW(dialog, VELMORA_IDC_QUESTION_ICON, STM_SETICON,
                            reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_WARNING)), 0);
        SetDlgItemTextW(dialog, VELMORA_IDC_QUESTION, reinterpret_cast<const wchar_t*>(l));
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(w)) {
        case IDRETRY:
        case VELMORA_IDC_SKIP:
        case IDCANCEL:
            EndDialog(dialog, LOWORD(w));
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

}  // namespace

destination_answer destination(any::string& folder, const std::string& problem) {
    destination_context context{folder.wide(), from_utf8(problem)};
    INT_PTR result = DialogBoxParamW(instance(), L"DESTINATION", nullptr, destination_procedure,
                                     reinterpret_cast<LPARAM>(&context));
    if (result == 0) return destination_answer::cancelled;
    if (result == -1) return destination_answer::not_shown;
    folder = any::string(context.folder);
    return destination_answer::confirmed;
}

bool passphrase(std::string& passphrase, passphrase_note note) {
    if (!FindResourceW(instance(), L"PASSPHRASE", MAKEINTRESOURCEW(5) /* RT_DIALOG */)) return true;
    passphrase_context context{passphrase, note};
    INT_PTR result = DialogBoxParamW(instance(), L"PASSPHRASE", nullptr, passphrase_procedure,
                                     reinterpret_cast<LPARAM>(&context));
    if (result == 0) return false;
    std::fill(passphrase.begin(), passphrase.end(), '\0');
    passphrase = context.text;
    std::fill(context.text.begin(), context.text.end(), '\0');
    return true;
}

std::string code_page_form(const std::string& text) {
    std::u16string units = any::utf8_coder::from_utf8(text).wide();
    if (units.empty()) return {};
    BOOL lost = FALSE;
    const wchar_t* w = wide(units);
    const int length = static_cast<int>(units.size());
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w, length, nullptr, 0, nullptr, &lost);
    std::string out;
    if (n > 0 && !lost) {
        out.assign(static_cast<std::size_t>(n), '\0');
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w, length, out.data(), n, nullptr, &lost);
    }
    wipe(units);
    if (lost || out == text) {
        std::fill(out.begin(), out.end(), '\0');
        out.clear();
    }
    return out;
}

overwrite_answer overwrite(const any::string& path, const overwrite_facts& facts) {
    overwrite_context context{path.wide() + u" already exists. Overwrite it?", path.wide(),
                              from_utf8(file_facts(facts.existing_size, local_time(facts.existing_modified))),
                              from_utf8(file_facts(facts.size, local_time(facts.modified)))};
    switch (DialogBoxParamW(instance(), L"OVERWRITE", nullptr, overwrite_procedure,
                            reinterpret_cast<LPARAM>(&context))) {
    case IDYES: return overwrite_answer::yes;
    case VELMORA_IDC_YES_TO_ALL: return overwrite_answer::yes_to_all;
    case IDNO: return overwrite_answer::no;
    case VELMORA_IDC_NO_TO_ALL: return overwrite_answer::no_to_all;
    default: return overwrite_answer::cancel;
    }
}

in_use_answer file_in_use(const any::string& path) {
    const std::u16string text = path.wide() + u" is open in another program.";
    switch (DialogBoxParamW(instance(), L"INUSE", nullptr, in_use_procedure, reinterpret_cast<LPARAM>(wide(text)))) {
    case IDRETRY: return in_use_answer::retry;
    case VELMORA_IDC_SKIP: return in_use_answer::skip;
    default: return in_use_answer::cancel;
    }
}

void error(const std::string& message) {
    const std::u16string body = any::utf8_coder::from_utf8(message).wide();
    MessageBoxW(nullptr, wide(body), wide_caption(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

bool message(const std::string& text) {
    const std::u16string body = any::utf8_coder::from_utf8(text).wide();
    const int answer = MessageBoxW(nullptr, wide(body), wide_caption(), MB_OKCANCEL | MB_ICONINFORMATION);
    // No box (no desktop to show it on): no one agreed.
    if (answer == 0) say("The installer's message was not shown: there is no desktop to show it on (-y answers Yes).\n", true);
    return answer == IDOK;
}

namespace {

// Standard output or error as the program was given it (a pipe, a file, a
// console), else the console of the program that started this one.
HANDLE stream_of(bool error) {
    const DWORD which = error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
    HANDLE h = GetStdHandle(which);
    if (h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN) return h;
    static bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
    if (!attached) return nullptr;
    static HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    return console == INVALID_HANDLE_VALUE ? nullptr : console;
}

}  // namespace

namespace {

// Text laid out for a terminal's fixed columns, reflowed for a box's
// proportional font: a paragraph's lines joined, an option's description
// one line after a tab.
std::string for_a_box(const std::string& text) {
    std::string out;
    std::size_t from = 0;
    bool joinable = false;  // the last line is prose or a description
    while (from < text.size()) {
        std::size_t to = text.find('\n', from);
        if (to == std::string::npos) to = text.size();
        const std::string line = text.substr(from, to - from);
        from = to + 1;
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos) {
            out += "\n\n";
            joinable = false;
        } else if (joinable && (indent == 0 || indent >= 8) && line.compare(indent, 1, "-") != 0) {
            out += " " + line.substr(indent);
        } else if (line.compare(0, 3, "  -") == 0 && line.find("  ", 3) != std::string::npos) {
            const std::size_t gap = line.find("  ", 3);
            out += (out.empty() || out.back() == '\n' ? "" : "\n") + line.substr(2, gap - 2) + "\t" +
                   line.substr(line.find_first_not_of(' ', gap));
            joinable = true;
        } else {
            out += (out.empty() || out.back() == '\n' ? "" : "\n") + line;
            joinable = indent == 0 && line.rfind("usage:", 0) != 0;
        }
    }
    return out;
}

}  // namespace

void say(const std::string& text, bool error) {
    if (HANDLE h = stream_of(error)) {
        DWORD mode = 0, put = 0;
        if (GetConsoleMode(h, &mode)) {
            std::u16string units = from_utf8(text);
            WriteConsoleW(h, wide(units), static_cast<DWORD>(units.size()), &put, nullptr);
        } else {
            WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
        }
        return;
    }
    MessageBoxW(nullptr, wide(from_utf8(for_a_box(text))), wide_caption(),
                MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION) | MB_SETFOREGROUND);
}

struct progress::state {
    HWND dialog = nullptr;
    HWND bar = nullptr;
    unsigned percent = 0;
    bool cancelled = false;
};

namespace {

// Cancel (also the system menu's Close) only takes note: the extraction
// leaves at its next progress report, outside the window system's calls.
INT_PTR CALLBACK progress_procedure(HWND dialog, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, GWLP_USERDATA, l);
        SetWindowTextW(dialog, wide_caption());
        set_icons(dialog);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(w) == IDCANCEL) {
            context_of<progress::state>(dialog)->cancelled = true;
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

}  // namespace

// The state is made before the quiet check, so the other methods and the destructor can rely on
// it. The dialog is modeless: creation returns at once, and pump() must be called to keep it
// responding.
progress::progress(bool quiet) : state_(new state) {
    if (quiet) return;
    // The progress bar's window class must be registered before a template that uses it is
    // created, or the creation fails.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    state_->dialog = CreateDialogParamW(instance(), L"PROGRESS", nullptr, progress_procedure,
                                        reinterpret_cast<LPARAM>(state_));
    if (!state_->dialog) return;
    state_->bar = GetDlgItem(state_->dialog, VELMORA_IDC_PROGRESS_BAR);
    SendMessageW(state_->bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    // Painted before the work starts, not when the first report comes.
    ShowWindow(state_->dialog, SW_SHOW);
    // UpdateWindow paints the dialog itself; its controls get their paint messages from the queue,
    // which the loop below empties.
    UpdateWindow(state_->dialog);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessageW(state_->dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

progress::~progress() {
    // The window goes first, because its procedure holds a pointer to the state.
    if (state_->dialog) DestroyWindow(state_->dialog);
    delete state_;
}

void progress::set_file(const any::string& path) {
    if (state_->dialog) SetDlgItemTextW(state_->dialog, VELMORA_IDC_FILE, wide(path.wide()));
}

void progress::set_percent(unsigned percent) {
    percent = std::min(percent, 100u);
    if (!state_->bar || percent == state_->percent) return;
    state_->percent = percent;
    SendMessageW(state_->bar, PBM_SETPOS, percent, 0);
    // Many small files move the bar between two reports: drawn now, not at
    // the next pump.
    UpdateWindow(state_->bar);
}

// Handles the messages waiting in the calling thread's queue without blocking, so it must be
// called regularly from the thread that created the dialog; then turns a noted Cancel into an
// exception.
void progress::pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // The dialog's own keys: Escape is its Cancel, Tab moves.
        if (state_->dialog && IsDialogMessageW(state_->dialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (state_->cancelled) {
        // Cleared first, so that one Cancel raises one exception and a later call can go on.
        state_->cancelled = false;
        throw evacuation();
    }
}

}  // namespace velmora::self::dialogs
