// The private temporary folder of installer mode on Windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "any/utf8_coder.h"
#include "app/installer.h"
#include "sfx_fixture.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "un/exception.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using namespace velmora::self;

// A taken name (a folder, or a link where the system makes one) is never
// used; the folder made is new.
TEST(installer_folder, a_taken_name_is_never_used) {
    temp_dir base, elsewhere;
    fs::create_directory(base / "velk-00000000000000a1");
    std::error_code linked;
    fs::create_directory_symlink(elsewhere.path(), base / "velk-00000000000000a2", linked);
    // Where the system makes no link (Wine, an account without the right),
    // the folder alone is tried.
    std::vector<std::string> names = {"00000000000000a1", "00000000000000b0"};
    if (!linked) names.insert(names.begin() + 1, "00000000000000a2");
    std::size_t next = 0;
    const any::string made = installer::make_private_folder(any::string(base.path().u16string()),
                                                            [&] { return names.at(next++); });
    EXPECT_EQ(fs::path(made.wide()), base / "velk-00000000000000b0");
    EXPECT_TRUE(fs::is_directory(fs::path(made.wide())));
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    EXPECT_EQ(installer::remove_folder(made), "");
    EXPECT_FALSE(fs::exists(base / "velk-00000000000000b0"));
    EXPECT_TRUE(fs::exists(base / "velk-00000000000000a1"));
    EXPECT_NE(installer::random_name(), installer::random_name());
}

TEST(installer_folder, destination_forms_are_expanded) {
    SetEnvironmentVariableW(L"USERPROFILE", L"C:\\users\\someone");
    SetEnvironmentVariableW(L"VELK_TEST_PLACE", L"D:\\apps");
    EXPECT_EQ(installer::expand("~\\tool").wide(), u"C:\\users\\someone\\tool");
    EXPECT_EQ(installer::expand("%VELK_TEST_PLACE%\\tool").wide(), u"D:\\apps\\tool");
    EXPECT_EQ(installer::expand("%VELK_TEST_UNSET_ZZ%\\tool").wide(), u"%VELK_TEST_UNSET_ZZ%\\tool");
}

// No shell: the command line goes to the program as written; a program
// that is not found is an error naming the command.
TEST(installer_folder, commands_run_without_a_shell) {
    temp_dir folder;
    const any::string where(folder.path().u16string());
    EXPECT_EQ(installer::run_command("cmd.exe /c exit 6", where), 6);
    try {
        installer::run_command("missing-program.exe a b", where);
        ADD_FAILURE() << "a missing program ran";
    } catch (const un::exception& e) {
        EXPECT_NE(e.what().find("cannot run \"missing-program.exe a b\""), std::string::npos) << e.what();
    }
}

// Read-only files and folders go; a link or junction goes without its
// target; a tree deeper than the short names reach goes to its end.
TEST(installer_folder, removal_clears_read_only_and_never_follows_links) {
    temp_dir base, outside;
    const fs::path canary = outside / "canary";
    fs::create_directories(canary / "inner");
    write_file(canary / "keep.txt", "precious");
    const tree_map before = snapshot(canary);
    const any::string made = installer::make_private_folder(any::string(base.path().u16string()),
                                                            [] { return installer::random_name(); });
    const fs::path top(made.wide());
    fs::create_directories(top / "locked" / "inner");
    write_file(top / "locked" / "inner" / "file.txt", "x");
    write_file(top / "readonly.txt", "x");
    SetFileAttributesW((top / "readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW((top / "locked" / "inner" / "file.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW((top / "locked").c_str(), FILE_ATTRIBUTE_READONLY);
    std::error_code linked;
    fs::create_directory_symlink(canary, top / "out", linked);
    fs::create_symlink(canary / "keep.txt", top / "file-link", linked);
    fs::path deep = top / "deep";
    for (int i = 0; i < 150; ++i) deep /= "folder";  // about 1,000 characters
    fs::create_directories(deep);
    write_file(deep / "bottom.txt", "x");

    EXPECT_EQ(installer::remove_folder(made), "");
    EXPECT_FALSE(fs::exists(top)) << "the temporary folder stays";
    EXPECT_EQ(snapshot(canary), before) << "something outside changed";
}

// A file held open by another program keeps the folder for as long as it
// is (Windows refuses to delete the file, Wine the folder that still holds
// it): that is said, naming the folder; once closed, the folder goes.
TEST(installer_folder, what_stays_is_said) {
    temp_dir base;
    const any::string made = installer::make_private_folder(any::string(base.path().u16string()),
                                                            [] { return installer::random_name(); });
    const fs::path top(made.wide());
    write_file(top / "held.txt", "x");
    HANDLE held = CreateFileW((top / "held.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::string stays = installer::remove_folder(made);
    CloseHandle(held);
    EXPECT_EQ(stays.rfind("The temporary folder " + std::string(any::utf8_coder::to_utf8(made)) +
                              " was not removed entirely (cannot delete \"",
                          0),
              0u)
        << stays;
    EXPECT_EQ(installer::remove_folder(made), "");
    EXPECT_FALSE(fs::exists(top));
}

// The real stub with a quick console command: its console host may hold
// the folder a moment longer, and the folder still goes, every time.
TEST(installer_run, a_quick_console_command_leaves_no_folder) {
    temp_dir temporary, work, home;
    const fs::path program = home / "setup.exe";
    sfx_settings settings;
    settings.installer.run = "cmd.exe /c exit 5";
    settings.installer.temporary = true;
    make_sfx(program, {sfx_item::file("readme.txt", "Read me.\n")}, settings);
    std::wstring line = L"\"" + program.wstring() + L"\" -q";
    // TEMP and TMP in a folder of the test's own, for the stub to inherit.
    struct scoped_temp {
        std::wstring saved[2];
        explicit scoped_temp(const fs::path& folder) {
            const wchar_t* names[] = {L"TEMP", L"TMP"};
            for (int i = 0; i < 2; ++i) {
                if (const wchar_t* v = _wgetenv(names[i])) saved[i] = v;
                SetEnvironmentVariableW(names[i], folder.c_str());
            }
        }
        ~scoped_temp() {
            SetEnvironmentVariableW(L"TEMP", saved[0].empty() ? nullptr : saved[0].c_str());
            SetEnvironmentVariableW(L"TMP", saved[1].empty() ? nullptr : saved[1].c_str());
        }
    } in_temporary(temporary.path());
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        std::wstring writable = line;
        // Detached, as when started from the desktop: the command gets a
        // console (and its host) of its own.
        ASSERT_TRUE(CreateProcessW(program.c_str(), writable.data(), nullptr, nullptr, FALSE,
                                   DETACHED_PROCESS, nullptr, work.path().c_str(), &startup,
                                   &process));
        CloseHandle(process.hThread);
        ASSERT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hProcess);
        EXPECT_EQ(code, 5u);
        EXPECT_TRUE(fs::is_empty(temporary.path())) << "the temporary folder stays";
    }
}

}  // namespace
}  // namespace velmora::test
