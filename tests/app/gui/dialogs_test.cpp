// The Windows stub end to end, against its real dialogs: a self-extractor
// made from the stub and an archive, started in a fresh folder, its
// windows found, checked, filled in and answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/resources/resource.h"
#include "driver.h"
// After windows.h, which it needs.
#include <commctrl.h>
#include "sfx_fixture.h"
#include "support/temp_dir.h"

namespace velmora::test::gui {
namespace {

namespace fs = std::filesystem;

// The system's dialog font (DS_SHELLFONT) on every dialog.
constexpr DWORD dialog_style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;

// The templates, as the dialogs must show them: OK left of Cancel.
const std::vector<control> destination_controls = {
    {IDOK, L"Button", L"OK", {188, 40, 50, 14}, WS_TABSTOP, 0},
    {IDCANCEL, L"Button", L"Cancel", {244, 40, 50, 14}, WS_TABSTOP, 0},
    {VELMORA_IDC_EXTRACT_TO, L"Static", L"Extract to:", {8, 8, 60, 8}, SS_LEFT | WS_GROUP, 0},
    {VELMORA_IDC_DESTINATION, L"Edit", nullptr, {8, 21, 228, 12}, WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, WS_BORDER},
    {VELMORA_IDC_BROWSE, L"Button", L"&Browse", {244, 20, 50, 14}, WS_TABSTOP, 0},
};
const std::vector<control> passphrase_controls = {
    {IDOK, L"Button", L"OK", {188, 52, 50, 14}, WS_TABSTOP, 0},
    {IDCANCEL, L"Button", L"Cancel", {244, 52, 50, 14}, WS_TABSTOP, 0},
    {-1, L"Static", L"Enter the passphrase:", {8, 8, 200, 8}, SS_LEFT | WS_GROUP, 0},
    {VELMORA_IDC_PASSPHRASE, L"Edit", L"", {8, 21, 284, 12}, WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, 0, 0, true},
    {VELMORA_IDC_WRONG, L"Static", L"The passphrase is wrong.", {8, 37, 284, 8}, SS_LEFT, 0},
};
const std::vector<control> overwrite_controls = {
    {VELMORA_IDC_QUESTION, L"Static", nullptr, {36, 8, 256, 8}, SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_PATHELLIPSIS, 0},
    {VELMORA_IDC_FULL_PATH, L"Edit", nullptr, {36, 19, 256, 10}, ES_READONLY | ES_AUTOHSCROLL, 0, WS_TABSTOP},
    {-1, L"Static", L"Existing file:", {36, 34, 62, 8}, SS_LEFT, 0},
    {VELMORA_IDC_EXISTING, L"Static", nullptr, {100, 34, 192, 8}, SS_LEFT | SS_NOPREFIX, 0},
    {-1, L"Static", L"In the archive:", {36, 45, 62, 8}, SS_LEFT, 0},
    {VELMORA_IDC_ARCHIVED, L"Static", nullptr, {100, 45, 192, 8}, SS_LEFT | SS_NOPREFIX, 0},
    {IDYES, L"Button", L"&Yes", {20, 62, 50, 14}, WS_TABSTOP, 0},
    {VELMORA_IDC_YES_TO_ALL, L"Button", L"Yes to &All", {76, 62, 50, 14}, WS_TABSTOP, 0},
    {IDNO, L"Button", L"&No", {132, 62, 50, 14}, WS_TABSTOP, 0},
    {VELMORA_IDC_NO_TO_ALL, L"Button", L"N&o to All", {188, 62, 50, 14}, WS_TABSTOP, 0},
    {IDCANCEL, L"Button", L"Cancel", {244, 62, 50, 14}, WS_TABSTOP, 0},
};
const std::vector<control> in_use_controls = {
    {IDRETRY, L"Button", L"&Retry", {132, 56, 50, 14}, WS_TABSTOP, 0},
    {VELMORA_IDC_SKIP, L"Button", L"&Skip", {188, 56, 50, 14}, WS_TABSTOP, 0},
    {IDCANCEL, L"Button", L"Cancel", {244, 56, 50, 14}, WS_TABSTOP, 0},
    {VELMORA_IDC_QUESTION, L"Static", nullptr, {36, 8, 256, 40}, SS_NOPREFIX | SS_EDITCONTROL, 0},
};
const std::vector<control> progress_controls = {
    {IDCANCEL, L"Button", L"Cancel", {244, 40, 50, 14}, WS_TABSTOP, 0},
    {VELMORA_IDC_NOTICE, L"Static", nullptr, {8, 42, 228, 10}, SS_LEFT | WS_GROUP, WS_EX_TRANSPARENT},
    {VELMORA_IDC_FILE, L"Static", nullptr, {52, 5, 240, 12}, SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_CENTERIMAGE | SS_PATHELLIPSIS,
     WS_EX_STATICEDGE},
    {VELMORA_IDC_EXTRACTING, L"Static", L"Extracting:", {8, 8, 40, 10}, SS_LEFT | WS_GROUP, 0},
    {VELMORA_IDC_PROGRESS_BAR, L"msctls_progress32", nullptr, {8, 25, 284, 8}, 0, 0},
};

// The order matters to the tests. readme.txt comes first, so an overwrite question about it comes
// before one about notes.txt. notes.txt comes last, so finding it with its full text shows that
// the extraction ran to its end. docs stands before the file inside it.
std::vector<sfx_item> small_tree() {
    return {
        sfx_item::file("readme.txt", "Read me first.\r\n"),
        sfx_item::directory("docs"),
        sfx_item::file("docs\\guide.txt", std::string(100000, 'g')),
        sfx_item::file("notes.txt", "last file\r\n"),
    };
}

std::string to_utf8(const std::wstring& text) {
    std::string out(text.size() * 4, '\0');
    // The length is passed explicitly, so the count returned has no terminating null in it. For
    // empty text the call returns 0 and the result is an empty string.
    out.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                            out.data(), static_cast<int>(out.size()), nullptr, nullptr)));
    return out;
}

class stub : public ::testing::Test {
protected:
    fs::path program() const { return home / "setup.exe"; }
    fs::path folder() const { return work.path(); }
    std::wstring folder_text() const { return folder().wstring(); }
    bool extracted(const std::string& name) const { return fs::exists(folder() / name); }

    // Each call writes to the same path, so a test that calls this again must first let the
    // earlier process end: Windows does not let the file of a running program be overwritten.
    void make(const std::vector<sfx_item>& items, const sfx_settings& settings = {}) {
        make_sfx(program(), items, settings);
    }

    // Answers the error box, which must say `message` (a sentence for
    // people, then the developer's line), and returns the exit code.
    DWORD expect_error_box(process& p, const std::wstring& message, const std::string& picture = {}) {
        std::optional<HWND> box = wait_for(p, window_kind::message_box);
        if (!box) {
            // An ASSERT macro returns without a value and cannot be used in a function that
            // returns a DWORD, so the failure is recorded and 99 is returned. No test expects 99
            // as an exit code, so the caller's comparison fails too.
            ADD_FAILURE() << "no error box";
            return 99;
        }
        EXPECT_EQ(message_of(*box), message);
        EXPECT_EQ(GetDlgItem(*box, IDCANCEL), nullptr) << "only an OK button";
        bool icon = false;  // the error icon: a static control showing an icon
        // The walk covers the box's direct children. A static control that holds only text answers
        // STM_GETICON with 0, so the one with the message does not count as an icon.
        for (HWND c = GetWindow(*box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (_wcsicmp(class_of(c).c_str(), L"Static") == 0 && SendMessageW(c, STM_GETICON, 0, 0)) icon = true;
        }
        EXPECT_TRUE(icon) << "the error icon";
        if (!picture.empty()) screenshot(*box, picture);
        press(*box, IDOK);
        // The box must be answered before this wait, because the stub stays in it until then. A
        // wait that gives no exit code becomes 99 here as well.
        return p.wait().value_or(99);
    }

    // Answers the box that ends a run with dialogs, which must say
    // `summary`, and returns the exit code.
    DWORD expect_ending(process& p, const std::wstring& summary) {
        std::optional<HWND> box = wait_for(p, window_kind::message_box);
        if (!box) {
            ADD_FAILURE() << "no box at the end";
            return 99;
        }
        EXPECT_EQ(message_of(*box), summary);
        EXPECT_EQ(GetDlgItem(*box, IDCANCEL), nullptr) << "only an OK button";
        press(*box, IDOK);
        return p.wait().value_or(99);
    }

    // Old files as they are before a run: bytes and time.
    struct old_file {
        fs::path path;
        std::string bytes;
        fs::file_time_type time;
    };
    std::vector<old_file> plant_old(const std::vector<std::string>& names) const {
        std::vector<old_file> old;
        for (const std::string& name : names) {
            const fs::path p = folder() / name;
            write_file(p, "old " + name);
            // A time a run could not give it by chance.
            fs::last_write_time(p, fs::last_write_time(p) - std::chrono::hours(24 * 400));
            old.push_back({p, read_file(p), fs::last_write_time(p)});
        }
        return old;
    }
    static void expect_as_they_were(const std::vector<old_file>& old, std::size_t from = 0) {
        for (std::size_t i = from; i < old.size(); ++i) {
            ASSERT_TRUE(fs::exists(old[i].path)) << old[i].path << " is gone";
            EXPECT_EQ(read_file(old[i].path), old[i].bytes) << old[i].path;
            EXPECT_TRUE(fs::last_write_time(old[i].path) == old[i].time) << old[i].path;
        }
    }
    // The run's temporary files still in the folder.
    std::vector<std::string> temporaries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(folder())) {
            const std::string name = e.path().filename().string();
            if (name.rfind(".velk-", 0) == 0) names.push_back(name);
        }
        return names;
    }
    // Answers the overwrite question about each of `names` in turn.
    void answer_overwrites(process& p, const std::vector<std::string>& names, const std::vector<int>& buttons) {
        for (std::size_t k = 0; k < buttons.size(); ++k) {
            std::optional<HWND> box = wait_for(p, window_kind::overwrite);
            ASSERT_TRUE(box) << "question " << k;
            EXPECT_EQ(message_of(*box), (folder() / names[k]).wstring() + L" already exists. Overwrite it?");
            press(*box, buttons[k]);
            ASSERT_TRUE(wait_gone(*box));
        }
    }

    temp_dir home;
    temp_dir work;
};

TEST_F(stub, quiet_mode_shows_no_dialog) {
    make(small_tree());
    process p(program(), "-q", folder());
    // Nothing in this test answers a window, so a dialog would keep the stub from ending with 0.
    EXPECT_EQ(p.wait(), 0u);
    EXPECT_EQ(read_file(folder() / "readme.txt"), "Read me first.\r\n");
    EXPECT_EQ(read_file(folder() / "docs" / "guide.txt"), std::string(100000, 'g'));
    EXPECT_EQ(read_file(folder() / "notes.txt"), "last file\r\n");
}

// Device names, a colon and trailing dots get names of their own: no
// question about a device, nothing written to one or to another file.
TEST_F(stub, names_the_system_reserves_get_names_of_their_own) {
    // Each name here is one that Windows would otherwise redirect. "a." loses its dot and becomes
    // "a", CON and nul.txt mean devices even with an extension, and "colon:name" means a stream
    // called name in the file colon. "a" is there as well to show that "a." does not overwrite it.
    make({
        sfx_item::file("a", "plain a"),
        sfx_item::file("a.", "a with a dot"),
        sfx_item::file("CON", "console"),
        sfx_item::file("nul.txt", "null"),
        sfx_item::file("colon:name", "a stream of colon"),
        sfx_item::directory("docs"),
        sfx_item::file("docs\\com1.txt", "port"),
    });
    process p(program(), "-q", folder());
    EXPECT_EQ(p.wait(), 0u);
    EXPECT_EQ(read_file(folder() / "a"), "plain a");
    EXPECT_EQ(read_file(folder() / "a_"), "a with a dot");
    EXPECT_EQ(read_file(folder() / "CON_"), "console");
    EXPECT_EQ(read_file(folder() / "nul_.txt"), "null");
    EXPECT_EQ(read_file(folder() / "colon_name"), "a stream of colon");
    EXPECT_EQ(read_file(folder() / "docs" / "com1_.txt"), "port");
    // The iterator does not go into subfolders, so the six are a, a_, CON_, nul_.txt, colon_name
    // and docs; com1_.txt inside docs is not counted. A stray seventh entry, such as a file named
    // colon, would show here.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 6);
}

TEST_F(stub, destination_dialog_confirms_the_current_directory) {
    make(small_tree());
    process p(program(), "", folder());
    std::optional<HWND> d = wait_for(p, window_kind::destination);
    ASSERT_TRUE(d);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(*d, GWL_STYLE)) & dialog_style, dialog_style);
    expect_controls(*d, destination_controls);
    EXPECT_EQ(tab_order(*d), (std::vector<int>{VELMORA_IDC_DESTINATION, VELMORA_IDC_BROWSE, IDOK, IDCANCEL}));
    EXPECT_EQ(LOWORD(SendMessageW(*d, DM_GETDEFID, 0, 0)), IDOK);
    EXPECT_EQ(text_of(GetDlgItem(*d, VELMORA_IDC_DESTINATION)), folder_text());
    screenshot(*d, "destination");
    press(*d, IDOK);
    EXPECT_EQ(expect_ending(p, L"Extracted 3 files to " + folder_text() + L"."), 0u);
    EXPECT_TRUE(extracted("docs/guide.txt"));
}

TEST_F(stub, destination_typed_in_is_where_files_go) {
    make(small_tree());
    fs::create_directory(folder() / "elsewhere");
    process p(program(), "", folder());
    std::optional<HWND> d = wait_for(p, window_kind::destination);
    ASSERT_TRUE(d);
    type_into(*d, VELMORA_IDC_DESTINATION, (folder() / "elsewhere").wstring());
    press(*d, IDOK);
    EXPECT_EQ(expect_ending(p, L"Extracted 3 files to " + (folder() / "elsewhere").wstring() + L"."), 0u);
    EXPECT_EQ(read_file(folder() / "elsewhere" / "notes.txt"), "last file\r\n");
    EXPECT_FALSE(extracted("notes.txt"));
}

// A destination that does not exist is made, the whole chain, whatever its
// script.
TEST_F(stub, destination_that_does_not_exist_is_made) {
    make(small_tree());
    const fs::path target = folder() / L"\u65e5\u672c\u8a9e \u03a9mega" / L"two" / L"levels";
    process p(program(), "", folder());
    std::optional<HWND> d = wait_for(p, window_kind::destination);
    ASSERT_TRUE(d);
    type_into(*d, VELMORA_IDC_DESTINATION, target.wstring());
    press(*d, IDOK);
    EXPECT_EQ(expect_ending(p, L"Extracted 3 files to " + target.wstring() + L"."), 0u);
    EXPECT_EQ(read_file(target / "docs" / "guide.txt"), std::string(100000, 'g'));
}

// The error box shows a name in any script as it is (-q: nothing is asked
// again, the folder's failure is the run's).
TEST_F(stub, error_box_shows_names_in_any_script) {
    make(small_tree());
    const fs::path blocker = folder() / L"\u65e5\u672c\u8a9e \u03a9mega";
    write_file(blocker, "a file where a folder should be");
    process p(program(), "-q --target \"" + to_utf8((blocker / L"sub").wstring()) + "\"", folder());
    std::optional<HWND> box = wait_for(p, window_kind::message_box);
    ASSERT_TRUE(box);
    const std::wstring message = message_of(*box);
    EXPECT_EQ(message.rfind(L"Could not create the folder \"" + (blocker / L"sub").wstring() + L"\".\n", 0), 0u)
        << std::string(message.begin(), message.end());
    EXPECT_NE(message.find(L"\nio::file_system exception: cannot create \"" + (blocker / L"sub").wstring() + L"\"; "),
              std::wstring::npos);
    screenshot(*box, "error-unicode");
    press(*box, IDOK);
    EXPECT_EQ(p.wait(), 2u);
}

// A folder that cannot be made shows the dialog again with the reason and
// the text as it was used; quotes and trailing spaces are removed first;
// an empty field asks for a folder; Cancel leaves no folder of the run.
TEST_F(stub, destination_dialog_asks_again_and_says_why) {
    make(small_tree());
    process p(program(), "", folder());
    std::optional<HWND> d = wait_for(p, window_kind::destination);
    ASSERT_TRUE(d);
    EXPECT_EQ(GetDlgItem(*d, VELMORA_IDC_DESTINATION_PROBLEM), nullptr) << "no reason the first time";
    type_into(*d, VELMORA_IDC_DESTINATION, L"\"Q:\\Setup\\out\"");
    press(*d, IDOK);
    ASSERT_TRUE(wait_gone(*d));
    d = wait_for(p, window_kind::destination);
    ASSERT_TRUE(d);
    ASSERT_NE(GetDlgItem(*d, VELMORA_IDC_DESTINATION_PROBLEM), nullptr);
    EXPECT_EQ(text_of(GetDlgItem(*d, VELMORA_IDC_DESTINATION_PROBLEM)), L"The drive Q: does not exist.");
    EXPECT_EQ(text_of(GetDlgItem(*d, VELMORA_IDC_DESTINATION)), L"Q:\\Setup\\out");
    screenshot(*d, "destination-again");
    type_into(*d, VELMORA_IDC_DESTINATION, L"  ");
    press(*d, IDOK);
    ASSERT_TRUE(wait_gone(*d));
    d = wait_for(p, window_kind::destination);
    ASSERT_TRUE(d);
    EXPECT_EQ(text_of(GetDlgItem(*d, VELMORA_IDC_DESTINATION_PROBLEM)), L"Choose a folder.");
    type_into(*d, VELMORA_IDC_DESTINATION, L"\"" + (folder() / L"Foo ").wstring() + L"\"");
    press(*d, IDOK);
    EXPECT_EQ(expect_ending(p, L"Extracted 3 files to " + (folder() / L"Foo").wstring() + L"."), 0u);
    EXPECT_EQ(read_file(folder() / "Foo" / "notes.txt"), "last file\r\n");

    // Cancel after the chain was made (at the passphrase, before anything
    // of the archive is written): the folders of the run are gone.
    make({sfx_item::file("a.txt", "secret text")}, encrypted("secret"));
    process q(program(), "", folder());
    d = wait_for(q, window_kind::destination);
    ASSERT_TRUE(d);
    type_into(*d, VELMORA_IDC_DESTINATION, (folder() / L"c1" / L"c2").wstring());
    press(*d, IDOK);
    std::optional<HWND> ask = wait_for(q, window_kind::passphrase);
    ASSERT_TRUE(ask);
    press(*ask, IDCANCEL);
    EXPECT_EQ(q.wait(), 1u);
    EXPECT_FALSE(extracted("c1"));
    EXPECT_TRUE(extracted("Foo/notes.txt"));
}

// The command line: an unknown word is refused with the usage, in a box
// when there is no console, and nothing is extracted; --help shows the
// usage and extracts nothing.
TEST_F(stub, an_unknown_option_is_refused_with_the_usage) {
    make(small_tree());
    {
        process p(program(), "/?", folder(), true);
        std::optional<HWND> box = wait_for(p, window_kind::message_box);
        ASSERT_TRUE(box);
        EXPECT_NE(message_of(*box).find(L"--noexec\tan installer extracts and does not run its command;"), std::wstring::npos);
        screenshot(*box, "usage");
        press(*box, IDOK);
        EXPECT_EQ(p.wait(), 0u);
        EXPECT_TRUE(fs::is_empty(folder()));
    }
    for (const char* tail : {"-Q", "/q", "-q x"}) {
        process p(program(), tail, folder(), true);
        std::optional<HWND> box = wait_for(p, window_kind::message_box);
        ASSERT_TRUE(box) << tail;
        EXPECT_NE(message_of(*box).find(L"usage: setup.exe [-q] [-y] [--target DIR]"), std::wstring::npos) << tail;
        press(*box, IDOK);
        EXPECT_EQ(p.wait(), 2u) << tail;
        EXPECT_TRUE(fs::is_empty(folder())) << tail;
    }
}

TEST_F(stub, destination_cancelled_extracts_nothing) {
    make(small_tree());
    process p(program(), "", folder());
    std::optional<HWND> d = wait_for(p, window_kind::destination);
    ASSERT_TRUE(d);
    press(*d, IDCANCEL);
    EXPECT_EQ(p.wait(), 1u);
    EXPECT_TRUE(fs::is_empty(folder()));
}

// Browse opens the shell's folder picker; cancelling it keeps the text the
// user typed.
TEST_F(stub, browse_cancelled_keeps_the_typed_text) {
    make(small_tree());
    process p(program(), "", folder());
    std::optional<HWND> d = wait_for(p, window_kind::destination);
    ASSERT_TRUE(d);
    type_into(*d, VELMORA_IDC_DESTINATION, L"C:\\typed but not confirmed");
    press(*d, VELMORA_IDC_BROWSE);
    std::optional<HWND> picker = wait_for(p, window_kind::any_other, nullptr);
    ASSERT_TRUE(picker);
    screenshot(*picker, "folder-picker");
    press(*picker, IDCANCEL);
    ASSERT_TRUE(wait_gone(*picker));
    // The dialog handles Browse to its end before this question is answered.
    EXPECT_EQ(text_of(GetDlgItem(*d, VELMORA_IDC_DESTINATION)), L"C:\\typed but not confirmed");
    EXPECT_EQ(LOWORD(SendMessageW(*d, DM_GETDEFID, 0, 0)), IDOK);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(GetDlgItem(*d, VELMORA_IDC_BROWSE), GWL_STYLE)) & BS_TYPEMASK,
              static_cast<DWORD>(BS_PUSHBUTTON));
    press(*d, IDCANCEL);
    EXPECT_EQ(p.wait(), 1u);
}

// Yes writes the file, No keeps it and goes on, Cancel stops, Yes to All
// asks no more, No to All keeps it and every later one without asking.
// Quiet mode asks too.
TEST_F(stub, overwrite_yes_all_no_or_cancel) {
    make(small_tree(), block_per_fork());
    struct {
        int button;
        DWORD code;
        bool overwritten;
        bool rest_written;
        bool questions_after;  // notes.txt exists too: asked about again
    } cases[] = {
        {IDYES, 0, true, true, true},
        {VELMORA_IDC_YES_TO_ALL, 0, true, true, false},
        {IDNO, 0, false, true, true},
        {VELMORA_IDC_NO_TO_ALL, 0, false, true, false},
        {IDCANCEL, 1, false, false, false},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder() / "docs");
        write_file(folder() / "readme.txt", "mine");
        write_file(folder() / "notes.txt", "my notes");
        process p(program(), "-q", folder());
        std::optional<HWND> box = wait_for(p, window_kind::overwrite);
        ASSERT_TRUE(box) << c.button;
        EXPECT_EQ(message_of(*box), (folder() / "readme.txt").wstring() + L" already exists. Overwrite it?");
        if (c.button == IDYES) {
            EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(*box, GWL_STYLE)) & dialog_style, dialog_style);
            expect_controls(*box, overwrite_controls, 300, 82);
            EXPECT_EQ(tab_order(*box), (std::vector<int>{IDYES, VELMORA_IDC_YES_TO_ALL, IDNO, VELMORA_IDC_NO_TO_ALL, IDCANCEL}));
            EXPECT_EQ(LOWORD(SendMessageW(*box, DM_GETDEFID, 0, 0)), IDYES);
            EXPECT_NE(SendDlgItemMessageW(*box, VELMORA_IDC_QUESTION_ICON, STM_GETICON, 0, 0), 0) << "the question icon";
            screenshot(*box, "overwrite");
        }
        press(*box, c.button);
        ASSERT_TRUE(wait_gone(*box));
        if (c.questions_after) {
            std::optional<HWND> again = wait_for(p, window_kind::overwrite);
            ASSERT_TRUE(again) << c.button;
            EXPECT_EQ(message_of(*again), (folder() / "notes.txt").wstring() + L" already exists. Overwrite it?");
            press(*again, c.button);
        }
        EXPECT_EQ(p.wait(), c.code) << c.button;
        EXPECT_EQ(read_file(folder() / "readme.txt"), c.overwritten ? "Read me first.\r\n" : "mine") << c.button;
        EXPECT_EQ(read_file(folder() / "notes.txt"), c.overwritten ? "last file\r\n" : "my notes") << c.button;
        EXPECT_EQ(extracted("docs/guide.txt"), c.rest_written) << c.button;
    }
}

// Only the companion name.rsrc exists: the file is still asked about.
TEST_F(stub, overwrite_is_asked_when_only_the_resource_fork_exists) {
    make({sfx_item::file("icon", "data").with_resource("resource")});
    write_file(folder() / "icon.rsrc", "old resource");
    process p(program(), "-q", folder());
    const std::wstring question = (folder() / "icon").wstring() + L" already exists. Overwrite it?";
    // Both questions name icon, even the one for the fork that goes to icon.rsrc. Two answers are
    // therefore needed, though only one of the two files existed before.
    for (int fork = 0; fork < 2; ++fork) {  // the data fork, then the resource fork
        std::optional<HWND> box = wait_for(p, window_kind::overwrite);
        ASSERT_TRUE(box) << fork;
        EXPECT_EQ(message_of(*box), question);
        press(*box, IDYES);
        ASSERT_TRUE(wait_gone(*box));
    }
    EXPECT_EQ(p.wait(), 0u);
    EXPECT_EQ(read_file(folder() / "icon"), "data");
    EXPECT_EQ(read_file(folder() / "icon.rsrc"), "resource");
}

// A file's time as the test sets it: 100 ns ticks since 1601, UTC.
void set_time(const fs::path& p, std::uint64_t ticks) {
    HANDLE h = CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << p;
    const FILETIME t{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &t));
    CloseHandle(h);
}

// The local time as people read it, the minute.
std::wstring local_text(std::uint64_t ticks) {
    const FILETIME t{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc, local;
    FileTimeToSystemTime(&t, &utc);
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    wchar_t text[32];
    swprintf(text, 32, L"%04u-%02u-%02u %02u:%02u", local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute);
    return text;
}

// How the question's control draws its text: shortened in the middle as
// the dialog's font and the control's width make it.
std::wstring as_drawn(HWND control) {
    RECT r;
    GetClientRect(control, &r);
    HDC dc = GetDC(control);
    LOGFONTW font{};
    font.lfHeight = -MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72);
    font.lfWeight = FW_NORMAL;
    wcscpy(font.lfFaceName, L"MS Shell Dlg 2");
    HFONT f = CreateFontIndirectW(&font);
    HGDIOBJ old = SelectObject(dc, f);
    std::wstring text = text_of(control) + std::wstring(8, L'\0');  // room for the ellipsis
    DrawTextW(dc, text.data(), -1, &r, DT_SINGLELINE | DT_NOPREFIX | DT_PATH_ELLIPSIS | DT_MODIFYSTRING | DT_CALCRECT);
    SelectObject(dc, old);
    DeleteObject(f);
    ReleaseDC(control, dc);
    return text.c_str();
}

// The question tells both files' sizes and times (the archive's as it was
// made, the one on disk as it is), and a 644-character path shows
// shortened in the middle: its name and the question whole, the whole
// path on the line below.
TEST_F(stub, overwrite_shows_both_files_and_a_long_path_shortened) {
    const std::uint64_t made = velmora::test::file_time(1798722300);   // 2026-12-31 13:05 UTC
    const std::uint64_t planted = velmora::test::file_time(1736514300);  // 2025-01-10 13:05 UTC
    // Folders of at most 120 characters down to a path of 644.
    const std::wstring base = folder().wstring() + L"\\";
    const std::string name = "readme.txt";
    const std::size_t folders = 644 - base.size() - name.size();  // each with its backslash
    const std::size_t count = (folders + 120) / 121;
    std::vector<sfx_item> items;
    std::string inner;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t share = folders / count + (k < folders % count ? 1 : 0);
        inner += std::string(share - 1, static_cast<char>('a' + k)) + "\\";
        // The fixture finds a folder's parent by its path with slashes.
        std::string in_archive = inner.substr(0, inner.size() - 1);
        std::replace(in_archive.begin(), in_archive.end(), '\\', '/');
        items.push_back(sfx_item::directory(in_archive));
    }
    ASSERT_EQ(base.size() + inner.size() + name.size(), 644u);
    items.push_back(sfx_item::file(items.back().path + "/" + name, std::string(1234, 'n')).with_time(made));
    items.push_back(sfx_item::file(name, "short").with_time(made));
    make(items);
    const fs::path deep = folder() / wide(inner) / name;
    fs::create_directories(deep.parent_path());
    for (const fs::path& p : {deep, folder() / name}) {
        write_file(p, "mine");
        set_time(p, planted);
    }
    process p(program(), "-q", folder());
    for (const fs::path& asked : {deep, folder() / name}) {
        const bool long_path = asked == deep;
        std::optional<HWND> box = wait_for(p, window_kind::overwrite);
        ASSERT_TRUE(box);
        EXPECT_EQ(message_of(*box), asked.wstring() + L" already exists. Overwrite it?");
        EXPECT_EQ(text_of(GetDlgItem(*box, VELMORA_IDC_EXISTING)), L"4 bytes, modified " + local_text(planted));
        EXPECT_EQ(text_of(GetDlgItem(*box, VELMORA_IDC_ARCHIVED)),
                  (long_path ? L"1,234 bytes, modified " : L"5 bytes, modified ") + local_text(made));
        // Under a temporary folder even the short one may not fit: the
        // whole path shows when the question is drawn shortened.
        const std::wstring drawn = as_drawn(GetDlgItem(*box, VELMORA_IDC_QUESTION));
        const bool shortened = drawn != message_of(*box);
        HWND whole = GetDlgItem(*box, VELMORA_IDC_FULL_PATH);
        EXPECT_EQ(IsWindowVisible(whole) != 0, shortened) << to_utf8(drawn);
        EXPECT_EQ(text_of(whole), asked.wstring());
        const std::wstring end = L"\\readme.txt already exists. Overwrite it?";
        EXPECT_TRUE(drawn.size() > end.size() && drawn.compare(drawn.size() - end.size(), end.size(), end) == 0)
            << to_utf8(drawn);
        if (long_path) {
            EXPECT_TRUE(shortened);
            EXPECT_NE(drawn.find(L"..."), std::wstring::npos) << to_utf8(drawn);
            screenshot(*box, "overwrite-long-path");
        } else {
            screenshot(*box, "overwrite");
        }
        press(*box, long_path ? IDYES : IDNO);
        ASSERT_TRUE(wait_gone(*box));
    }
    EXPECT_EQ(p.wait(), 0u);
    EXPECT_EQ(read_file(deep), std::string(1234, 'n'));
    EXPECT_EQ(read_file(folder() / name), "mine");
}

// No to All at the first question: every later file that exists is kept
// without a question, the others are written, and the run succeeds.
TEST_F(stub, overwrite_no_to_all_keeps_the_rest_without_asking) {
    std::vector<sfx_item> items;
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        names.push_back("f" + std::to_string(10 + i) + ".txt");
        items.push_back(sfx_item::file(names.back(), "new " + names.back()));
    }
    for (bool block_a_file : {false, true}) {
        make(items, block_a_file ? block_per_fork() : sfx_settings{});
        fs::remove_all(folder());
        fs::create_directory(folder());
        const std::vector<old_file> old = plant_old({names[0], names[2], names[3], names[5]});
        process p(program(), "-q", folder());
        answer_overwrites(p, {names[0]}, {VELMORA_IDC_NO_TO_ALL});
        // Another question would hold the run until the wait gives up.
        EXPECT_EQ(p.wait(), 0u) << block_a_file;
        expect_as_they_were(old);
        EXPECT_EQ(read_file(folder() / names[1]), "new " + names[1]);
        EXPECT_EQ(read_file(folder() / names[4]), "new " + names[4]);
        EXPECT_EQ(temporaries(), std::vector<std::string>{});
    }
}

// Many small files move the bar by their count: asked about the 501st of
// 1001 files, before a tenth of the bytes is read, the bar is near half.
TEST_F(stub, progress_counts_files_as_well_as_bytes) {
    std::vector<sfx_item> items;
    for (int i = 0; i < 1000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d.txt", i);
        items.push_back(sfx_item::file(name, std::string(name) + " " + std::to_string(i * 7919)));
    }
    // Bytes that do not compress: the archive's size is theirs.
    std::string big(4u << 20, '\0');
    std::uint64_t x = 88172645463325252ull;
    for (char& c : big) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x >> 32);
    }
    items.push_back(sfx_item::file("zz-big.bin", big));
    make(items);
    write_file(folder() / "f0500.txt", "mine");
    process p(program(), "", folder());
    std::optional<HWND> d = wait_for(p, window_kind::destination);
    ASSERT_TRUE(d);
    press(*d, IDOK);
    std::optional<HWND> progress = wait_for(p, window_kind::progress);
    ASSERT_TRUE(progress);
    std::optional<HWND> box = wait_for(p, window_kind::overwrite);
    ASSERT_TRUE(box);
    EXPECT_EQ(message_of(*box), (folder() / "f0500.txt").wstring() + L" already exists. Overwrite it?");
    const LRESULT position = SendDlgItemMessageW(*progress, VELMORA_IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0);
    EXPECT_GE(position, 45);
    EXPECT_LE(position, 50);
    press(*box, IDCANCEL);
    EXPECT_EQ(p.wait(), 1u);
}

// Another program (a scanner, say) holds the new copy of first.txt open
// without sharing deletion while its block is placed: asked Retry, Skip or
// Cancel about first.txt. Retry tries again, Skip keeps the old file and
// goes on, Escape (Cancel) stops with every old file as it was.
TEST_F(stub, file_in_use_retry_skip_or_cancel) {
    const std::vector<std::string> names = {"first.txt", "second.txt"};
    make({sfx_item::file("first.txt", "new first"), sfx_item::file("second.txt", "new second")});
    // Cancel is Escape's own command: the dialog manager's mapping is what
    // is left to see.
    enum class end { retry, skip, escape };
    for (end how : {end::retry, end::skip, end::escape}) {
        const int label = static_cast<int>(how);
        const std::vector<old_file> old = plant_old(names);
        process p(program(), "-q", folder());
        answer_overwrites(p, names, {IDYES});
        // Asked about second.txt: first.txt is written, under its
        // temporary name, and closed.
        std::optional<HWND> second = wait_for(p, window_kind::overwrite);
        ASSERT_TRUE(second) << label;
        const std::vector<std::string> written = temporaries();
        ASSERT_EQ(written.size(), 1u) << label;
        HANDLE holder = CreateFileW((folder() / written[0]).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE) << label;
        press(*second, IDYES);
        ASSERT_TRUE(wait_gone(*second));
        std::optional<HWND> box = wait_for(p, window_kind::in_use);
        if (!box) CloseHandle(holder);
        ASSERT_TRUE(box) << label;
        EXPECT_EQ(message_of(*box), (folder() / "first.txt").wstring() + L" is open in another program.");
        if (how == end::retry) {
            EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(*box, GWL_STYLE)) & dialog_style, dialog_style);
            expect_controls(*box, in_use_controls, 300, 76);
            EXPECT_EQ(tab_order(*box), (std::vector<int>{IDRETRY, VELMORA_IDC_SKIP, IDCANCEL}));
            EXPECT_EQ(LOWORD(SendMessageW(*box, DM_GETDEFID, 0, 0)), IDRETRY);
            EXPECT_NE(SendDlgItemMessageW(*box, VELMORA_IDC_QUESTION_ICON, STM_GETICON, 0, 0), 0) << "the warning icon";
            screenshot(*box, "file-in-use");
            // Still held: asked again.
            press(*box, IDRETRY);
            ASSERT_TRUE(wait_gone(*box));
            box = wait_for(p, window_kind::in_use);
            if (!box) CloseHandle(holder);
            ASSERT_TRUE(box);
        }
        // Let go, so that the temporary file can go too.
        CloseHandle(holder);
        switch (how) {
        case end::retry: press(*box, IDRETRY); break;
        case end::skip: press(*box, VELMORA_IDC_SKIP); break;
        case end::escape: press_key(GetDlgItem(*box, IDRETRY), VK_ESCAPE); break;
        }
        const bool cancelled = how == end::escape;
        EXPECT_EQ(p.wait(), cancelled ? 1u : 0u) << label;
        if (how == end::retry) {
            EXPECT_EQ(read_file(folder() / "first.txt"), "new first");
        } else {
            expect_as_they_were({old[0]});
        }
        if (cancelled) {
            expect_as_they_were({old[1]});
        } else {
            EXPECT_EQ(read_file(folder() / "second.txt"), "new second") << label;
        }
        EXPECT_EQ(temporaries(), std::vector<std::string>{}) << label;
    }
}

// The old file itself held open by another program, without sharing
// deletion: the question about it, Skip keeps it, and Retry once it is
// let go writes the new one.
TEST_F(stub, old_file_held_open_is_asked_about) {
    make({sfx_item::file("held.txt", "new held"), sfx_item::file("other.txt", "new other")});
    for (int button : {VELMORA_IDC_SKIP, IDRETRY}) {
        // Each run begins with held.txt alone: other.txt left by the run
        // before would bring a question of its own that none answers.
        fs::remove(folder() / "other.txt");
        const std::vector<old_file> old = plant_old({"held.txt"});
        HANDLE holder = CreateFileW(old[0].path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        process p(program(), "-q", folder());
        answer_overwrites(p, {"held.txt"}, {IDYES});
        std::optional<HWND> box, error;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!box && !error && std::chrono::steady_clock::now() < deadline) {
            box = wait_for(p, window_kind::in_use, L"Self-Extracting Archive", 100ms);
            if (!box) error = wait_for(p, window_kind::message_box, L"Self-Extracting Archive", 100ms);
        }
        if (!box) {
            CloseHandle(holder);
            // Wine refuses to replace any open file with "access denied",
            // not a sharing violation: an error, and the old file stays.
            const std::wstring message = error ? message_of(*error) : L"(none)";
            if (error) press(*error, IDOK);
            EXPECT_EQ(p.wait(), 2u);
            expect_as_they_were(old);
            EXPECT_EQ(temporaries(), std::vector<std::string>{});
            GTEST_SKIP() << "the held file was refused, not found in use: " << to_utf8(message);
        }
        EXPECT_EQ(message_of(*box), old[0].path.wstring() + L" is open in another program.");
        if (button == IDRETRY) {
            CloseHandle(holder);
            holder = nullptr;
        }
        press(*box, button);
        EXPECT_EQ(p.wait(), 0u) << button;
        if (holder) CloseHandle(holder);
        if (button == IDRETRY) {
            EXPECT_EQ(read_file(old[0].path), "new held");
        } else {
            expect_as_they_were(old);
        }
        EXPECT_EQ(read_file(folder() / "other.txt"), "new other");
        EXPECT_EQ(temporaries(), std::vector<std::string>{});
    }
}

// Cancel at a later question leaves every old file as it was, bytes and
// time, the ones answered Yes included: their block was never checked.
// With a block a file, the files of the blocks checked before stay
// replaced.
TEST_F(stub, cancel_at_a_later_question_keeps_every_old_file) {
    std::vector<std::string> names;
    std::vector<sfx_item> items;
    for (int i = 0; i < 50; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%d.txt", 10 + i);
        names.push_back(name);
        std::string contents = "new " + names.back();
        contents.append(3000, 'n');
        items.push_back(sfx_item::file(names.back(), contents));
    }
    struct {
        std::vector<int> answers;
        bool block_a_file;
        std::size_t replaced;
    } cases[] = {
        {{IDYES, IDYES, IDCANCEL}, false, 0},
        {{IDYES, IDYES, IDYES, IDNO, IDCANCEL}, false, 0},
        {{IDYES, IDYES, IDCANCEL}, true, 2},
    };
    for (const auto& c : cases) {
        make(items, c.block_a_file ? block_per_fork() : sfx_settings{});
        const std::vector<old_file> old = plant_old(names);
        process p(program(), "-q", folder());
        answer_overwrites(p, names, c.answers);
        EXPECT_EQ(p.wait(), 1u) << c.answers.size();
        for (std::size_t i = 0; i < c.replaced; ++i) EXPECT_EQ(read_file(old[i].path), items[i].contents);
        expect_as_they_were(old, c.replaced);
        EXPECT_EQ(temporaries(), std::vector<std::string>{}) << c.answers.size();
    }
}

// Escape in the progress dialog right after Yes to All: the block under
// way is not placed, and its old files are as they were.
TEST_F(stub, escape_after_yes_to_all_keeps_the_old_files_of_the_block) {
    std::vector<std::string> names;
    std::vector<sfx_item> items;
    for (int i = 0; i < 20; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "big%d.bin", 10 + i);
        names.push_back(name);
        items.push_back(sfx_item::file(names.back(), std::string(256u << 10, static_cast<char>('a' + i))));
    }
    make(items);
    const std::vector<old_file> old = plant_old(names);
    process p(program(), "", folder());
    std::optional<HWND> d = wait_for(p, window_kind::destination);
    ASSERT_TRUE(d);
    press(*d, IDOK);
    std::optional<HWND> progress = wait_for(p, window_kind::progress);
    ASSERT_TRUE(progress);
    std::optional<HWND> box = wait_for(p, window_kind::overwrite);
    ASSERT_TRUE(box);
    // Both posted: the key waits in the queue for the first progress report
    // after the question.
    press(*box, VELMORA_IDC_YES_TO_ALL);
    press_key(GetDlgItem(*progress, IDCANCEL), VK_ESCAPE);
    EXPECT_EQ(p.wait(), 1u);
    expect_as_they_were(old);
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

TEST_F(stub, passphrase_right_wrong_or_cancelled) {
    make(small_tree(), encrypted("open sesame"));
    {
        process p(program(), "-q", folder());
        std::optional<HWND> d = wait_for(p, window_kind::passphrase);
        ASSERT_TRUE(d);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(*d, GWL_STYLE)) & dialog_style, dialog_style);
        expect_controls(*d, passphrase_controls, 300, 72);
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(*d, VELMORA_IDC_WRONG))) << "nothing was wrong yet";
        EXPECT_EQ(tab_order(*d), (std::vector<int>{VELMORA_IDC_PASSPHRASE, IDOK, IDCANCEL}));
        type_into(*d, VELMORA_IDC_PASSPHRASE, L"open sesame");
        screenshot(*d, "passphrase");
        press(*d, IDOK);
        EXPECT_EQ(p.wait(), 0u);
        EXPECT_EQ(read_file(folder() / "notes.txt"), "last file\r\n");
    }
    fs::remove_all(folder());
    fs::create_directory(folder());
    {
        // Wrong: said so, and asked again (the same wrong one included)
        // until it is right.
        process p(program(), "-q", folder());
        for (const wchar_t* wrong : {L"open barley", L"open barley", L"open wheat"}) {
            std::optional<HWND> d = wait_for(p, window_kind::passphrase);
            ASSERT_TRUE(d);
            type_into(*d, VELMORA_IDC_PASSPHRASE, wrong);
            press(*d, IDOK);
            ASSERT_TRUE(wait_gone(*d));
        }
        std::optional<HWND> d = wait_for(p, window_kind::passphrase);
        ASSERT_TRUE(d);
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(*d, VELMORA_IDC_WRONG))) << "the passphrase is wrong";
        screenshot(*d, "passphrase-wrong");
        type_into(*d, VELMORA_IDC_PASSPHRASE, L"open sesame");
        press(*d, IDOK);
        EXPECT_EQ(p.wait(), 0u);
        EXPECT_EQ(read_file(folder() / "notes.txt"), "last file\r\n");
    }
    fs::remove_all(folder());
    fs::create_directory(folder());
    {
        process p(program(), "-q", folder());
        std::optional<HWND> d = wait_for(p, window_kind::passphrase);
        ASSERT_TRUE(d);
        type_into(*d, VELMORA_IDC_PASSPHRASE, L"open barley");
        press(*d, IDOK);
        // The first dialog gone first, or the wait below may find it again.
        ASSERT_TRUE(wait_gone(*d));
        // Refused before any byte is decoded, and asked for again.
        std::optional<HWND> again = wait_for(p, window_kind::passphrase);
        ASSERT_TRUE(again);
        type_into(*again, VELMORA_IDC_PASSPHRASE, L"open sesame");
        press(*again, IDOK);
        EXPECT_EQ(p.wait(), 0u);
        EXPECT_EQ(read_file(folder() / "notes.txt"), "last file\r\n");
    }
    fs::remove_all(folder());
    fs::create_directory(folder());
    {
        process p(program(), "-q", folder());
        std::optional<HWND> d = wait_for(p, window_kind::passphrase);
        ASSERT_TRUE(d);
        press(*d, IDCANCEL);
        EXPECT_EQ(p.wait(), 1u);
        EXPECT_FALSE(extracted("notes.txt"));
    }
}

// The passphrase is the UTF-8 of what was typed; an archive whose
// passphrase was code-page text opens too, without a second question. The
// archive-wide cipher (names encrypted) asks again after a wrong one the
// same way.
TEST_F(stub, passphrase_in_any_script) {
    const std::wstring typed = L"p\u00e4ssw\u00f6rd \u03a9mega \u65e5\u672c";
    const std::wstring latin = L"p\u00e4ssw\u00f6rd";
    std::string code_page(64, '\0');
    BOOL lost = FALSE;
    code_page.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, latin.c_str(), -1,
                                                                  code_page.data(), 64, nullptr, &lost) - 1));
    struct {
        std::string stored;
        std::wstring typed;
        bool names_encrypted;
    } cases[] = {
        {to_utf8(typed), typed, false},
        {to_utf8(typed), typed, true},
        {code_page, latin, false},
    };
    for (const auto& c : cases) {
        if (c.stored == code_page && (lost || code_page == to_utf8(latin))) continue;  // no such code page here
        make(small_tree(), c.names_encrypted ? names_encrypted(c.stored) : encrypted(c.stored));
        fs::remove_all(folder());
        fs::create_directory(folder());
        process p(program(), "-q", folder());
        if (c.names_encrypted) {
            std::optional<HWND> d = wait_for(p, window_kind::passphrase);
            ASSERT_TRUE(d);
            type_into(*d, VELMORA_IDC_PASSPHRASE, L"wrong");
            press(*d, IDOK);
            ASSERT_TRUE(wait_gone(*d));
        }
        std::optional<HWND> d = wait_for(p, window_kind::passphrase);
        ASSERT_TRUE(d);
        EXPECT_EQ(IsWindowVisible(GetDlgItem(*d, VELMORA_IDC_WRONG)) != 0, c.names_encrypted);
        type_into(*d, VELMORA_IDC_PASSPHRASE, c.typed);
        press(*d, IDOK);
        EXPECT_EQ(p.wait(), 0u) << c.stored;
        EXPECT_EQ(read_file(folder() / "notes.txt"), "last file\r\n") << c.stored;
    }
}

// Cancel in the progress dialog takes effect at the next progress report:
// pressed while the overwrite question waits, it stops before the next
// block.
TEST_F(stub, progress_cancel_stops_at_the_next_report) {
    make({sfx_item::file("first.txt", "first"), sfx_item::file("second.txt", "second")}, block_per_fork());
    write_file(folder() / "first.txt", "mine");
    process p(program(), "", folder());
    std::optional<HWND> d = wait_for(p, window_kind::destination);
    ASSERT_TRUE(d);
    press(*d, IDOK);
    std::optional<HWND> progress = wait_for(p, window_kind::progress);
    ASSERT_TRUE(progress);
    // The progress window stays open while the question waits, so the test holds both handles at
    // once and can cancel in one before it answers the other.
    std::optional<HWND> box = wait_for(p, window_kind::overwrite);
    ASSERT_TRUE(box);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(*progress, GWL_STYLE)) & (dialog_style | WS_MINIMIZEBOX),
              dialog_style | WS_MINIMIZEBOX);
    expect_controls(*progress, progress_controls);
    // This is the message a click on Cancel would send, with the id and BN_CLICKED in wParam and
    // the button in lParam. SendMessageW returns only after the dialog has handled it, so the
    // cancel is known before Yes lets the work go on.
    SendMessageW(*progress, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(*progress, IDCANCEL)));
    press(*box, IDYES);
    EXPECT_EQ(p.wait(), 1u);
    // The file asked about is written whole, or removed as incomplete when
    // the report comes inside its block; never left as it was or half.
    EXPECT_TRUE(!extracted("first.txt") || read_file(folder() / "first.txt") == "first");
    EXPECT_FALSE(extracted("second.txt"));
}

// Escape in the progress dialog is its Cancel.
TEST_F(stub, progress_escape_cancels) {
    // Each file is 16 MiB and there are six, 96 MiB in all, so that much work is still left when
    // the key arrives.
    std::string big(16u << 20, '\0');
    // The formula gives changing bytes instead of one long run of zeros: byte 0 is 0, and byte 1
    // is the low byte of 324027, which is 187.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::vector<sfx_item> items;
    for (int i = 0; i < 6; ++i) items.push_back(sfx_item::file("big" + std::to_string(i) + ".bin", big));
    make(items, block_per_fork());
    process p(program(), "", folder());
    std::optional<HWND> d = wait_for(p, window_kind::destination);
    ASSERT_TRUE(d);
    press(*d, IDOK);
    std::optional<HWND> progress = wait_for(p, window_kind::progress);
    ASSERT_TRUE(progress);
    // Painted before the work starts: the file's name shows at once.
    screenshot(*progress, "progress");
    press_key(GetDlgItem(*progress, IDCANCEL), VK_ESCAPE);
    EXPECT_EQ(p.wait(), 1u);
    // big5.bin is the last of the six, so its absence shows that the work stopped early. How many
    // of the others were written depends on timing and is not checked.
    EXPECT_FALSE(extracted("big5.bin"));
}

TEST_F(stub, stub_without_archive_shows_the_readers_error) {
    // The stub is copied as it is, with no archive added, so its reader finds no valid start. The
    // error box appears even though -q is given.
    fs::copy_file(stub_path(), program());
    process p(program(), "-q", folder());
    EXPECT_EQ(expect_error_box(p, L"The archive is damaged.\nformat::velk::preamble exception: invalid preamble.", "error"),
              2u);
}

// Installer mode: the stub's temporary folders go to a TEMP of the test's
// own, so that what is left is seen.
class installer : public stub {
protected:
    // A child process inherits these variables, so they must be set before the stub starts. Both
    // are set because Windows looks at TMP first and then at TEMP. The fixture's own temporary
    // folders already exist by now, so they lie in the usual place.
    void SetUp() override {
        saved_tmp = _wgetenv(L"TMP") ? _wgetenv(L"TMP") : L"";
        saved_temp = _wgetenv(L"TEMP") ? _wgetenv(L"TEMP") : L"";
        SetEnvironmentVariableW(L"TMP", temporary.path().wstring().c_str());
        SetEnvironmentVariableW(L"TEMP", temporary.path().wstring().c_str());
        SetEnvironmentVariableW(L"VELK_TEST_PLACE", folder().wstring().c_str());
    }
    void TearDown() override {
        // A null value deletes the variable. The same is used below when the saved text is empty,
        // which stands for a variable that was not set before.
        SetEnvironmentVariableW(L"VELK_TEST_PLACE", nullptr);
        // The next test's folders are made in the usual place again.
        SetEnvironmentVariableW(L"TMP", saved_tmp.empty() ? nullptr : saved_tmp.c_str());
        SetEnvironmentVariableW(L"TEMP", saved_temp.empty() ? nullptr : saved_temp.c_str());
    }
    std::wstring saved_tmp, saved_temp;
    void make_installer(format::velk::installer_settings s) {
        sfx_settings settings;
        settings.installer = std::move(s);
        make(small_tree(), settings);
    }
    // Fills in the command and the choice of folder and leaves the other settings at their
    // defaults; a test adds a title, message or destination to the result when it needs one.
    static format::velk::installer_settings running(std::string command, bool in_temporary) {
        format::velk::installer_settings s;
        s.run = std::move(command);
        s.temporary = in_temporary;
        return s;
    }
    temp_dir temporary;
    // The commands write their reports here because the temporary folder, and everything in it, is
    // gone by the time the test reads them.
    temp_dir reports;
};

// The message comes first under the installer's caption, then the
// destination it offers (expanded); the command runs in it, no shell.
TEST_F(installer, message_caption_destination_and_command) {
    format::velk::installer_settings s = running("cmd.exe /c cd > ..\\where.txt & exit 4", false);
    s.title = "Acme Setup";
    s.message = "Welcome to Acme.";
    s.destination = "%VELK_TEST_PLACE%\\acme";
    make_installer(s);
    process p(program(), "", folder());
    std::optional<HWND> box = wait_for(p, window_kind::message_box, L"Acme Setup");
    ASSERT_TRUE(box);
    EXPECT_EQ(message_of(*box), L"Welcome to Acme.");
    EXPECT_NE(GetDlgItem(*box, IDCANCEL), nullptr) << "OK and Cancel";
    screenshot(*box, "installer_message");
    press(*box, IDOK);
    std::optional<HWND> d = wait_for(p, window_kind::destination, L"Acme Setup");
    ASSERT_TRUE(d);
    EXPECT_EQ(text_of(GetDlgItem(*d, VELMORA_IDC_DESTINATION)), (folder() / "acme").wstring());
    screenshot(*d, "installer_caption");
    press(*d, IDOK);
    EXPECT_EQ(p.wait(), 4u);
    EXPECT_EQ(read_file(folder() / "acme" / "notes.txt"), "last file\r\n");
    EXPECT_NE(read_file(folder() / "where.txt").find((folder() / "acme").string()), std::string::npos);
}

// The temporary folder is gone after the command's success or failure,
// after Cancel, and after a command that does not start.
TEST_F(installer, temporary_folder_is_removed_in_every_outcome) {
    const std::string report = (reports / "report.txt").string();
    for (int code : {0, 3}) {
        // readme.txt is given without a folder, so type finds it only when the command runs where
        // the files were extracted. The first > empties the report of the earlier round, and >>
        // then adds to it.
        make_installer(running("cmd.exe /c cd > \"" + report + "\" & type readme.txt >> \"" + report +
                                   "\" & exit " + std::to_string(code),
                               true));
        process p(program(), "-q", folder());
        EXPECT_EQ(p.wait(), static_cast<DWORD>(code));
        const std::string seen = read_file(reports / "report.txt");
        EXPECT_NE(seen.find("velk-"), std::string::npos) << seen;
        EXPECT_NE(seen.find("Read me first."), std::string::npos) << seen;
        EXPECT_TRUE(fs::is_empty(temporary.path())) << "the temporary folder stays";
        // The stub was started in folder(), so this shows that temporary mode extracts nothing
        // into the current directory.
        EXPECT_TRUE(fs::is_empty(folder()));
    }

    format::velk::installer_settings s = running("cmd.exe /c exit 0", true);
    s.message = "Install?";
    make_installer(s);
    {
        // This run leaves out -q so that the message is shown and can be cancelled.
        process p(program(), "", folder());
        std::optional<HWND> box = wait_for(p, window_kind::message_box);
        ASSERT_TRUE(box);
        press(*box, IDCANCEL);
        EXPECT_EQ(p.wait(), 1u);
    }
    EXPECT_TRUE(fs::is_empty(temporary.path()));

    make_installer(running("no-such-program.exe now", true));
    // The command cannot start, so no exit code of its own exists and the stub reports an error
    // and ends with 2. The folder must be gone after this path as well.
    process p(program(), "-q", folder());
    std::optional<HWND> box = wait_for(p, window_kind::message_box);
    ASSERT_TRUE(box);
    EXPECT_NE(message_of(*box).find(L"cannot run \"no-such-program.exe now\""), std::wstring::npos);
    press(*box, IDOK);
    EXPECT_EQ(p.wait(), 2u);
    EXPECT_TRUE(fs::is_empty(temporary.path()));
}

// Stacked ciphers and the archive-wide cipher ask again after an empty
// or a wrong answer, as a block's single cipher does.
TEST_F(stub, passphrase_asked_again_for_every_cipher) {
    sfx_settings stacked = encrypted("open sesame");
    stacked.block_codecs = format::velk::codec_list{format::velk::codec::crc32(), format::velk::codec::rc4(16),
                                                    format::velk::codec::rc4(8)};
    for (const sfx_settings& settings : {stacked, names_encrypted("open sesame")}) {
        make(small_tree(), settings);
        fs::remove_all(folder());
        fs::create_directory(folder());
        process p(program(), "-q", folder());
        // Each answer, and what the question after it says.
        const std::pair<const wchar_t*, const wchar_t*> answers[] = {
            {L"", L"No passphrase was entered."}, {L"open barley", L"The passphrase is wrong."}};
        for (const auto& [typed, note] : answers) {
            std::optional<HWND> d = wait_for(p, window_kind::passphrase);
            ASSERT_TRUE(d);
            type_into(*d, 1022, typed);
            press(*d, IDOK);
            ASSERT_TRUE(wait_gone(*d));
            std::optional<HWND> again = wait_for(p, window_kind::passphrase);
            ASSERT_TRUE(again);
            EXPECT_TRUE(IsWindowVisible(GetDlgItem(*again, 1023)));
            EXPECT_EQ(text_of(GetDlgItem(*again, 1023)), note);
        }
        std::optional<HWND> d = wait_for(p, window_kind::passphrase);
        ASSERT_TRUE(d);
        type_into(*d, 1022, L"open sesame");
        press(*d, IDOK);
        EXPECT_EQ(p.wait(), 0u);
        EXPECT_EQ(read_file(folder() / "notes.txt"), "last file\r\n");
    }
}

}  // namespace
}  // namespace velmora::test::gui
