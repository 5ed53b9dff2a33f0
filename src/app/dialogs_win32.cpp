// The dialogs built from the program's dialog resources, the system folder
// picker and the message boxes.
#include "app/dialogs.h"

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <vector>

#include "any/utf8_coder.h"
#include "app/evacuation.h"
#include "app/resources/resource.h"

namespace velmora::self::dialogs {
namespace {

const wchar_t* wide(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
// The caption in force (an installer's title or the usual one).
const wchar_t* wide_caption() { return wide(current_caption().wide()); }

HINSTANCE instance() { return GetModuleHandleW(nullptr); }

// A control's whole text, however long.
std::u16string item_text(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    std::vector<wchar_t> buffer(static_cast<std::size_t>(GetWindowTextLengthW(item)) + 1);
    int n = GetWindowTextW(item, buffer.data(), static_cast<int>(buffer.size()));
    return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<std::size_t>(std::max(n, 0)));
}

std::string item_narrow_text(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    std::string buffer(static_cast<std::size_t>(GetWindowTextLengthA(item)) + 1, '\0');
    int n = GetWindowTextA(item, buffer.data(), static_cast<int>(buffer.size()));
    buffer.resize(static_cast<std::size_t>(std::max(n, 0)));
    return buffer;
}

template <class Context>
Context* context_of(HWND dialog) {
    return reinterpret_cast<Context*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}

// The folder picker: true with `folder` set when the user chose a folder
// that has a file system path.
bool pick_folder(HWND owner, std::u16string& folder) {
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.pidlRoot = nullptr;  // the desktop
    info.lpszTitle = L"Select destination folder:";
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    bool chosen = false;
    if (PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info)) {
        std::vector<wchar_t> path(32768);
        if (SHGetPathFromIDListEx(list, path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT)) {
            folder.assign(reinterpret_cast<const char16_t*>(path.data()));
            chosen = true;
        }
        CoTaskMemFree(list);
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return chosen;
}

struct destination_context {
    std::u16string folder;
};

INT_PTR CALLBACK destination_procedure(HWND dialog, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, GWLP_USERDATA, l);
        SetWindowTextW(dialog, wide_caption());
        SetDlgItemTextW(dialog, VELMORA_IDC_DESTINATION,
                        wide(reinterpret_cast<destination_context*>(l)->folder));
        return FALSE;  // no control is given the focus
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
        case VELMORA_IDC_BROWSE:
            // A folder typed but not confirmed gives way to the last one
            // confirmed or picked.
            pick_folder(dialog, context->folder);
            SetDlgItemTextW(dialog, VELMORA_IDC_DESTINATION, wide(context->folder));
            SendMessageW(dialog, DM_SETDEFID, IDOK, 0);
            SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDOK)), TRUE);
            SendDlgItemMessageW(dialog, VELMORA_IDC_BROWSE, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
            return TRUE;
        }
        return FALSE;
    }
    }
    return FALSE;
}

struct passphrase_context {
    std::string text;
};

INT_PTR CALLBACK passphrase_procedure(HWND dialog, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, GWLP_USERDATA, l);
        SetWindowTextW(dialog, wide_caption());
        SetFocus(GetDlgItem(dialog, VELMORA_IDC_PASSPHRASE));
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(w)) {
        case IDOK: {
            auto* context = context_of<passphrase_context>(dialog);
            std::fill(context->text.begin(), context->text.end(), '\0');
            context->text = item_narrow_text(dialog, VELMORA_IDC_PASSPHRASE);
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

}  // namespace

bool destination(any::string& folder) {
    destination_context context{folder.wide()};
    INT_PTR result = DialogBoxParamW(instance(), L"DESTINATION", nullptr, destination_procedure,
                                     reinterpret_cast<LPARAM>(&context));
    if (result == 0) return false;
    if (result != -1) folder = any::string(context.folder);
    return true;
}

bool passphrase(std::string& passphrase, bool) {
    if (!FindResourceW(instance(), L"PASSPHRASE", MAKEINTRESOURCEW(5) /* RT_DIALOG */)) return true;
    passphrase_context context{passphrase};
    INT_PTR result = DialogBoxParamW(instance(), L"PASSPHRASE", nullptr, passphrase_procedure,
                                     reinterpret_cast<LPARAM>(&context));
    if (result == 0) return false;
    std::fill(passphrase.begin(), passphrase.end(), '\0');
    passphrase = context.text;
    std::fill(context.text.begin(), context.text.end(), '\0');
    return true;
}

bool overwrite(const any::string& path) {
    std::u16string text = path.wide() + u" already exists. Overwrite it?";
    return MessageBoxW(nullptr, wide(text), wide_caption(), MB_OKCANCEL) == IDOK;
}

void error(const std::string& message) {
    MessageBoxW(nullptr, wide(any::string::from_narrow(message).wide()), wide_caption(), 0);
}

bool message(const std::string& text) {
    const std::u16string body = any::utf8_coder::from_utf8(text).wide();
    return MessageBoxW(nullptr, wide(body), wide_caption(), MB_OKCANCEL | MB_ICONINFORMATION) != IDCANCEL;
}

struct progress::state {
    HWND dialog = nullptr;
    HWND bar = nullptr;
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
        SetClassLongPtrW(dialog, GCLP_HICON, reinterpret_cast<LONG_PTR>(LoadIconW(instance(), L"Icon")));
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

progress::progress(bool quiet) : state_(new state) {
    if (quiet) return;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    state_->dialog = CreateDialogParamW(instance(), L"PROGRESS", nullptr, progress_procedure,
                                        reinterpret_cast<LPARAM>(state_));
    if (!state_->dialog) return;
    ShowWindow(state_->dialog, SW_SHOW);
    state_->bar = GetDlgItem(state_->dialog, VELMORA_IDC_PROGRESS_BAR);
    SendMessageW(state_->bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
}

progress::~progress() {
    if (state_->dialog) DestroyWindow(state_->dialog);
    delete state_;
}

void progress::set_file(const any::string& path) {
    if (state_->dialog) SetDlgItemTextW(state_->dialog, VELMORA_IDC_FILE, wide(path.wide()));
}

void progress::set_percent(unsigned percent) {
    if (state_->bar) SendMessageW(state_->bar, PBM_SETPOS, std::min(percent, 100u), 0);
}

void progress::pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (state_->cancelled) {
        state_->cancelled = false;
        throw evacuation();
    }
}

}  // namespace velmora::self::dialogs
