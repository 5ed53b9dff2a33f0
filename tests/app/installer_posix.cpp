// The private temporary folder of installer mode on POSIX systems.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/installer.h"
#include "un/exception.h"
#include "support/temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using namespace velmora::self;

// A name that is taken, by a folder, a link to a folder or a dangling link,
// is never used: the folder made is always new, and private.
TEST(installer_folder, a_taken_name_is_never_used) {
    temp_dir base, elsewhere;
    fs::create_directory(base / "velk-00000000000000a1");
    fs::create_directory_symlink(elsewhere.path(), base / "velk-00000000000000a2");
    fs::create_symlink(elsewhere / "nothing", base / "velk-00000000000000a3");
    std::vector<std::string> names = {"00000000000000a1", "00000000000000a2", "00000000000000a3",
                                      "00000000000000b0"};
    std::size_t next = 0;
    ::umask(0);  // the folder is private whatever the umask
    const any::string made =
        installer::make_private_folder(any::string::from_narrow(base.path().string()), [&] { return names.at(next++); });
    ::umask(022);
    EXPECT_EQ(std::string(made.narrow()), (base / "velk-00000000000000b0").string());
    struct stat s {};
    ASSERT_EQ(::lstat(made.narrow(), &s), 0);
    EXPECT_TRUE(S_ISDIR(s.st_mode));
    EXPECT_EQ(s.st_mode & 07777, 0700u);
    EXPECT_TRUE(fs::is_empty(elsewhere.path())) << "a link was followed";
    EXPECT_TRUE(fs::is_symlink(base / "velk-00000000000000a2"));

    installer::remove_folder(made);
    EXPECT_FALSE(fs::exists(base / "velk-00000000000000b0"));
    // The system's names are unpredictable: two runs never share one.
    EXPECT_NE(installer::random_name(), installer::random_name());
    EXPECT_EQ(installer::random_name().size(), 16u);
}

TEST(installer_folder, destination_forms_are_expanded) {
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("VELK_TEST_PLACE", "/opt", 1);
    ::unsetenv("VELK_TEST_UNSET");
    const struct {
        const char* given;
        const char* expanded;
    } cases[] = {
        {"~", "/home/someone"},
        {"~/apps", "/home/someone/apps"},
        {"a~/b", "a~/b"},
        {"%VELK_TEST_PLACE%/tool", "/opt/tool"},
        {"%VELK_TEST_UNSET%/tool", "%VELK_TEST_UNSET%/tool"},
        {"100% sure", "100% sure"},
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(installer::expand(c.given).narrow()), c.expanded) << c.given;
}

// A command that cannot start is an error naming it; one that runs gives
// its exit code, also when a signal ends it.
TEST(installer_folder, command_exit_codes_and_start_failures) {
    temp_dir folder;
    const any::string where = any::string::from_narrow(folder.path().string());
    EXPECT_EQ(installer::run_command("exit 0", where), 0);
    EXPECT_EQ(installer::run_command("test \"$(pwd)\" = '" + folder.path().string() + "' && exit 9", where), 9);
    EXPECT_EQ(installer::run_command("kill -TERM $$", where), 128 + 15);
    try {
        installer::run_command("true", any::string::from_narrow((folder / "missing").string()));
        ADD_FAILURE() << "ran in a missing folder";
    } catch (const un::exception& e) {
        EXPECT_NE(e.what().find("cannot run \"true\""), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace velmora::test
