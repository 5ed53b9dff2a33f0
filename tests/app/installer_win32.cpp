// The private temporary folder of installer mode on Windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/installer.h"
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
    installer::remove_folder(made);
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

}  // namespace
}  // namespace velmora::test
