// The POSIX stub's own command line end to end: real self-extractors run
// in a fresh folder, without a terminal or with their prompts answered
// through a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "end_to_end_posix.h"
#include "sfx_fixture.h"
#include "support/temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

bool has(const std::string& output, const std::string& text) { return output.find(text) != std::string::npos; }

class stub_command_line : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TMPDIR", temporary.path().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("TMPDIR"); }

    fs::path program() const { return home / "setup"; }
    fs::path folder() const { return work.path(); }
    void make(const std::vector<sfx_item>& items, const sfx_settings& settings = {}) {
        make_sfx(program(), items, settings);
    }
    void make_installer(format::velk::installer_settings s, sfx_settings settings = {}) {
        settings.installer = std::move(s);
        make(small_tree(), settings);
    }
    run_result start(run_options options) { return run(program(), folder(), options); }
    bool extracted(const std::string& name) const { return fs::exists(folder() / name); }
    bool nothing_extracted() const { return fs::is_empty(folder()) && fs::is_empty(temporary.path()); }

    temp_dir home;
    temp_dir work;
    temp_dir temporary;
};

// Every option the stub takes, and what it refuses: an unknown word is an
// error with the usage, exit 2, and nothing is extracted; --help, --list
// and --check extract nothing either.
TEST_F(stub_command_line, each_option_and_a_refused_one) {
    make(small_tree());
    for (std::vector<std::string> refused : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"-Q"}, {"-q", "x"}, {"-q "}, {"/q"}, {"--target"}, {"--list", "--check"}}) {
        run_result r = start(without_terminal(refused));
        EXPECT_EQ(r.code, 2) << refused[0] << r.output;
        EXPECT_TRUE(has(r.output, "usage: setup [-q] [-y] [--target DIR]")) << r.output;
        EXPECT_TRUE(nothing_extracted()) << refused[0];
    }
    run_result r = start(without_terminal({"--bogus"}));
    EXPECT_EQ(r.output.rfind("setup: unknown option --bogus\nusage: setup", 0), 0u) << r.output;

    r = start(without_terminal({"--help"}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(has(r.output, "  --target DIR")) << r.output;
    EXPECT_TRUE(has(r.output, "--target\nonly with --noexec")) << r.output;
    EXPECT_TRUE(nothing_extracted());

    r = start(without_terminal({"--list", "-q"}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output, "readme.txt\ndocs/\ndocs/guide.txt\nnotes.txt\n");
    r = start(without_terminal({"--list"}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output.rfind("Modified (UTC)               Size  Method       Enc  Name\n", 0), 0u) << r.output;
    EXPECT_TRUE(has(r.output, "        100000  stored            docs/guide.txt\n")) << r.output;
    EXPECT_TRUE(has(r.output, "         <dir>                    docs/\n")) << r.output;
    EXPECT_TRUE(has(r.output, "\n3 files, 1 folder, 97.7 KiB\n")) << r.output;

    r = start(without_terminal({"--check"}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output, "setup: everything is OK (3 files, 97.7 KiB)\n");
    EXPECT_TRUE(nothing_extracted());

    // Nothing asked with -q: into --target, made with the chain above it.
    r = start(without_terminal({"-q", "--target", "out/deeper"}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(read_file(folder() / "out" / "deeper" / "notes.txt"), "last file\n");
    EXPECT_FALSE(extracted("notes.txt"));
    // Without -q the question offers it.
    r = start(with({"--target=" + (folder() / "there").string()},
                   {{"Extract to: [" + (folder() / "there").string() + "] ", "\n"}}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(read_file(folder() / "there" / "readme.txt"), "Read me first.\n");

    // -y answers every overwrite question: none is asked, none refused.
    write_file(folder() / "there" / "readme.txt", "mine");
    write_file(folder() / "there" / "notes.txt", "my notes");
    r = start(without_terminal({"-y", "-q", "--target", "there"}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(read_file(folder() / "there" / "readme.txt"), "Read me first.\n");
    EXPECT_EQ(read_file(folder() / "there" / "notes.txt"), "last file\n");
    EXPECT_FALSE(has(r.output, "already exists")) << r.output;
}

// A check decodes everything: a damaged block is the usual error, and
// nothing is written.
TEST_F(stub_command_line, check_finds_a_damaged_block) {
    make({sfx_item::file("a.txt", std::string(3000, 'A'))});
    std::string bytes = read_file(program());
    bytes[bytes.rfind(std::string(3000, 'A')) + 1500] = 'X';
    write_file(program(), bytes);
    fs::permissions(program(), fs::perms(0755));
    run_result r = start(without_terminal({"--check"}));
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_TRUE(has(r.output, "The archive is damaged.")) << r.output;
    EXPECT_FALSE(has(r.output, "everything is OK")) << r.output;
    EXPECT_TRUE(nothing_extracted());
}

// An installer's message that no one can see was not agreed to: without a
// terminal and without -q or -y, nothing is extracted and nothing runs.
TEST_F(stub_command_line, consent_without_a_terminal_is_a_cancel) {
    format::velk::installer_settings s;
    s.message = "Install the tools?";
    s.run = "touch ran";
    make_installer(s);
    run_result r = start(without_terminal({}));
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_TRUE(has(r.output, "The installer's message was not shown: there is no terminal to show it on")) << r.output;
    EXPECT_TRUE(nothing_extracted());
    for (std::vector<std::string> answered : std::vector<std::vector<std::string>>{{"-y"}, {"-q"}}) {
        r = start(without_terminal(answered));
        EXPECT_EQ(r.code, 0) << answered[0] << r.output;
        EXPECT_TRUE(extracted("ran")) << answered[0];
        EXPECT_TRUE(extracted("readme.txt")) << answered[0];
        fs::remove_all(folder());
        fs::create_directory(folder());
    }
}

// -q uses the installer's destination when it has one; --target overrides
// it. --noexec extracts and runs nothing; a temporary installer then
// extracts as any other, and takes --target only then.
TEST_F(stub_command_line, installer_destination_noexec_and_target) {
    format::velk::installer_settings s;
    s.run = "touch ran";
    s.destination = (folder() / "offered").string();
    make_installer(s);
    run_result r = start(without_terminal({"-q"}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(fs::exists(folder() / "offered" / "ran"));
    r = start(without_terminal({"-q", "--noexec", "--target", "mine"}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(extracted("mine/readme.txt"));
    EXPECT_FALSE(extracted("mine/ran"));

    s.destination.clear();
    s.temporary = true;
    make_installer(s);
    fs::remove_all(folder());
    fs::create_directory(folder());
    r = start(without_terminal({"-q", "--target", "mine"}));
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_TRUE(has(r.output, "--target needs --noexec")) << r.output;
    EXPECT_TRUE(nothing_extracted());
    r = start(without_terminal({"-q", "--noexec"}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(extracted("readme.txt"));
    EXPECT_FALSE(extracted("ran"));
    EXPECT_TRUE(fs::is_empty(temporary.path()));
}

// The words after "--" reach the command as its arguments, each whole and
// never read as shell text; with no command to take them they are refused.
TEST_F(stub_command_line, arguments_after_dash_dash_reach_the_command) {
    const fs::path report = home / "report";
    format::velk::installer_settings s;
    s.run = "printf '[%s]' > '" + report.string() + "'\n";
    s.temporary = true;
    make_installer(s);
    run_result r = start(without_terminal({"-q", "--", "a b", "$(touch pwned)", ";", "-q"}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(read_file(report), "[a b][$(touch pwned)][;][-q]");
    EXPECT_FALSE(fs::exists(fs::path(temporary.path()) / "pwned"));
    EXPECT_TRUE(nothing_extracted());

    make(small_tree());
    r = start(without_terminal({"-q", "--", "a"}));
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_TRUE(has(r.output, "runs no command")) << r.output;
    EXPECT_TRUE(nothing_extracted());
}

// A destination that cannot be made is asked for again, saying why; the
// folders made on the way are taken away again, quotes are removed, an
// empty choice is asked again, and Cancel removes the chain this run made.
TEST_F(stub_command_line, the_destination_question_asks_again_and_says_why) {
    make(small_tree());
    const fs::path blocker = folder() / "blocker";
    write_file(blocker, "a file");
    const std::string too_long = (folder() / "made" / std::string(300, 'x')).string();
    const fs::path chosen = folder() / "quoted dir";
    run_result r = start(with({}, {{"Extract to: ", (blocker / "sub").string() + "\n"},
                                   {blocker.string() + " is a file, not a folder.", ""},
                                   {"Extract to: [" + (blocker / "sub").string() + "] ", too_long + "\n"},
                                   {" cannot be the name of a folder.", ""},
                                   {"Extract to: ", "''\n"},
                                   {"Choose a folder.", ""},
                                   {"Extract to: ", "'" + chosen.string() + "'\n"}}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(read_file(chosen / "notes.txt"), "last file\n");
    EXPECT_FALSE(extracted("made")) << "a folder of a failed chain stays";

    if (::geteuid() != 0) {
        const fs::path locked = folder() / "locked";
        fs::create_directory(locked);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        r = start(with({}, {{"Extract to: ", (locked / "in").string() + "\n"},
                            {"You cannot write in " + locked.string() + ".", ""},
                            {"Extract to: ", "\x03"}}));
        EXPECT_EQ(r.code, 1) << r.output;
        fs::permissions(locked, fs::perms::owner_all);
    }

    // Cancel after the chain was made (at the passphrase, before any file
    // or folder of the archive): the chain goes, what was there stays.
    make({sfx_item::file("a.txt", "secret text")}, encrypted("secret"));
    r = start(with({}, {{"Extract to: ", (folder() / "c1" / "c2").string() + "\n"},
                        {"Enter the passphrase: ", "\x03"}}));
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_FALSE(extracted("c1")) << r.output;
    EXPECT_TRUE(fs::exists(blocker));
    EXPECT_TRUE(fs::exists(chosen / "notes.txt"));
}

}  // namespace
}  // namespace velmora::test
