// The POSIX stub in installer mode end to end: its settings (title,
// message, destination, command) shown and obeyed, its temporary folder
// made and removed, and settings it does not understand refused.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "end_to_end_posix.h"
#include "format/velk/writer/property_block.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// Installer mode: the stub's temporary folder goes to a TMPDIR of the
// test's own, the user's home to another, so that what is left is seen.
class installer : public sfx {
protected:
    void SetUp() override {
        ::setenv("TMPDIR", temporary.path().c_str(), 1);
        ::setenv("HOME", user.path().c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("TMPDIR");
        ::unsetenv("HOME");
    }
    void make_installer(format::velk::installer_settings s, sfx_settings settings = {}) {
        settings.installer = std::move(s);
        make(small_tree(), settings);
    }
    static format::velk::installer_settings running(std::string command, bool in_temporary) {
        format::velk::installer_settings s;
        s.run = std::move(command);
        s.temporary = in_temporary;
        return s;
    }
    std::string report() const { return fs::exists(reports / "report") ? read_file(reports / "report") : ""; }

    temp_dir temporary;
    temp_dir user;
    temp_dir reports;
};

// The command runs in a private folder of its own and its exit code is the
// stub's, success or failure; the folder is gone afterwards either way.
TEST_F(installer, temporary_folder_runs_the_command_and_is_removed) {
    for (int exit_code : {0, 7}) {
        const std::string command = "{ pwd; stat -c %a .; cat readme.txt; } > '" + (reports / "report").string() +
                                    "'; exit " + std::to_string(exit_code);
        make_installer(running(command, true));
        run_result r = start(with({"-q"}));
        EXPECT_EQ(r.code, exit_code) << r.output;
        const std::string seen = report();
        EXPECT_EQ(seen.rfind(temporary.path().string() + "/velk-", 0), 0u) << seen;
        EXPECT_NE(seen.find("\n700\nRead me first.\n"), std::string::npos) << seen;
        EXPECT_TRUE(fs::is_empty(temporary.path())) << "the temporary folder stays";
        EXPECT_TRUE(fs::is_empty(folder())) << "nothing goes to the current folder";
    }
}

// Cancel at the message or at the passphrase, and a failure to make the
// folder: the command never runs and no folder is left behind.
TEST_F(installer, temporary_folder_is_removed_on_cancel_and_error) {
    const std::string command = "touch '" + (reports / "report").string() + "'";
    format::velk::installer_settings s = running(command, true);
    s.message = "Install the tools?";
    make_installer(s);
    run_result r = start(with({}, {{"Continue? [Y/n] ", "n\n"}}));
    EXPECT_EQ(r.code, 1) << r.output;

    make_installer(running(command, true), encrypted("secret"));
    r = start(with({}, {{"Enter the passphrase: ", "\x03"}}));
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_TRUE(fs::is_empty(temporary.path())) << "the temporary folder stays";
    EXPECT_FALSE(fs::exists(reports / "report"));

    ::setenv("TMPDIR", (temporary.path() / "missing").c_str(), 1);
    make_installer(running(command, true));
    r = start(with({"-q"}));
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_NE(r.output.find("cannot make a temporary folder in " + (temporary.path() / "missing").string()),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(reports / "report"));
}

// Title and message come first, then the destination the settings offer
// ("~" expanded, made when missing); the command runs there and the files
// stay. Quiet mode shows nothing and still runs the command.
TEST_F(installer, message_title_and_destination_then_the_command) {
    format::velk::installer_settings s = running("pwd > ../where; exit 4", false);
    s.title = "Acme Setup";
    s.message = "Welcome to Acme.";
    s.destination = "~/acme";
    make_installer(s);
    const fs::path target = user.path() / "acme";
    run_result r = start(with({}, {{"Acme Setup", ""},
                                   {"Welcome to Acme.", ""},
                                   {"Continue? [Y/n] ", "\n"},
                                   {"Extract to: [" + target.string() + "] ", "\n"}}));
    EXPECT_EQ(r.code, 4) << r.output;
    EXPECT_EQ(read_file(target / "notes.txt"), "last file\n");
    EXPECT_EQ(read_file(user.path() / "where"), target.string() + "\n");

    fs::remove_all(target);
    s.destination.clear();
    s.run = "touch ran";
    make_installer(s);
    r = start(with({"-q"}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output.find("Welcome"), std::string::npos) << r.output;
    EXPECT_TRUE(extracted("ran"));
    EXPECT_TRUE(extracted("readme.txt"));
}

// The texts of the settings come from the archive: a carriage return in
// the message and C1 controls anywhere are shown escaped (the message keeps
// its lines and tabs), and the destination is still the one the settings
// name.
TEST_F(installer, settings_texts_cannot_drive_the_terminal) {
    format::velk::installer_settings s = running("touch ran", false);
    s.title = "Acme\xc2\x9b" "2J Setup";
    s.message = "Welcome\rForged\nsecond\tline";
    s.destination = "~/ac\xc2\x9bme";
    make_installer(s);
    const fs::path target = user.path() / "ac\xc2\x9bme";
    run_result r = start(with({}, {{"Acme\\u009b2J Setup", ""},
                                   {"Welcome\\rForged", ""},
                                   {"second\tline", ""},
                                   {"Continue? [Y/n] ", "\n"},
                                   {"Extract to: [" + (user.path() / "ac\\u009bme").string() + "] ", "\n"}}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output.find("\xc2\x9b"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Welcome\r"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::exists(target / "ran"));
}

// With the whole archive encrypted the settings are read after the
// passphrase, and before the message.
TEST_F(installer, settings_of_an_encrypted_archive_follow_the_passphrase) {
    format::velk::installer_settings s = running("touch ran", false);
    s.message = "Secret installer.";
    sfx_settings settings = encrypted("secret");
    settings.encrypt_names = true;
    make_installer(s, settings);
    run_result r = start(with({}, {{"Enter the passphrase: ", "secret\n"},
                                   {"Secret installer.", ""},
                                   {"Continue? [Y/n] ", "\n"},
                                   {"Extract to: ", "\n"}}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(extracted("ran"));
}

// Settings the stub does not understand stop it before anything is written.
TEST_F(installer, bad_settings_are_refused_before_extraction) {
    using format::velk::property_block;
    const struct {
        property_block block;
        const char* why;
    } cases[] = {
        {property_block().unknown(4, "touch ran").unknown(9, "x"), "unknown tag 9"},
        {property_block().unknown(1, "a\x01b"), "the title holds a control character"},
        {property_block().unknown(4, "\xff\xfe"), "the run is not UTF-8 text"},
        {property_block().unknown(2, std::string(9000, 'm')), "the message is too long"},
        {property_block().unknown(5, ""), "a temporary folder without a command"},
        {property_block().unknown(4, "touch ran").unknown(4, "touch other"), "the run comes twice"},
    };
    for (const auto& c : cases) {
        sfx_settings settings;
        settings.raw_settings = c.block.bytes();
        make(small_tree(), settings);
        run_result r = start(with({"-q"}));
        EXPECT_EQ(r.code, 2) << c.why << r.output;
        EXPECT_NE(r.output.find(std::string("bad installer settings: ") + c.why), std::string::npos) << r.output;
        EXPECT_TRUE(fs::is_empty(folder())) << c.why;
    }
}

}  // namespace
}  // namespace velmora::test
