// The private temporary folder of installer mode on POSIX systems, and the
// installer's command run by the real stub.
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/installer.h"
#include "sfx_fixture.h"
#include "support/child_posix.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "un/cancel.h"
#include "un/exception.h"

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

    EXPECT_EQ(installer::remove_folder(made), "");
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

// What a canary folder outside holds, with every entry's mode: a link
// followed by the removal would change or remove something here.
tree_map canary_state(const fs::path& root) {
    tree_map m = snapshot(root, [](const fs::directory_entry& e) {
        struct stat s {};
        ::lstat(e.path().c_str(), &s);
        return contents_of(e) + " mode " + std::to_string(s.st_mode & 07777);
    });
    struct stat s {};
    ::lstat(root.c_str(), &s);
    m["."] = "mode " + std::to_string(s.st_mode & 07777);
    return m;
}

void make_canary(const fs::path& root) {
    fs::create_directories(root / "inner");
    write_file(root / "keep.txt", "precious");
    write_file(root / "inner" / "keep2.txt", "precious too");
    ::chmod((root / "keep.txt").c_str(), 0644);
    ::chmod(root.c_str(), 0755);
}

// The shell text that leaves what a command may leave behind: folders it
// cannot enter or write to, links to a folder and a file outside, a
// dangling link, a pipe.
std::string leave_a_mess(const fs::path& canary) {
    const std::string c = "'" + canary.string() + "'";
    return "mkdir -p locked/closed/deeper locked/readonly && touch locked/closed/deeper/f locked/readonly/g && "
           "ln -s " + c + " locked/out && ln -s " + c + "/keep.txt file-link && ln -s " + c + "/inner inner-link && "
           "ln -s /nowhere/at/all dangling && mkfifo pipe && "
           "chmod 0 locked/closed/deeper && chmod 300 locked/closed && chmod 500 locked/readonly && chmod 500 locked";
}

// Whatever a command left, the folder goes and nothing outside is touched:
// links are removed, not followed, and locked folders are unlocked through
// their own handles. A deep tree costs a bounded number of open handles.
TEST(installer_folder, removal_unlocks_and_never_follows_links) {
    temp_dir base, canary_root;
    const fs::path canary = canary_root / "canary";
    make_canary(canary);
    const tree_map before = canary_state(canary);
    const any::string made = installer::make_private_folder(any::string::from_narrow(base.path().string()),
                                                            [] { return installer::random_name(); });
    const fs::path top(made.narrow());
    ASSERT_EQ(installer::run_command(leave_a_mess(canary), made), 0);
    fs::path deep = top / "deep";
    for (int i = 0; i < 300; ++i) deep /= "d";
    fs::create_directories(deep);
    write_file(deep / "bottom.txt", "x");
    ::chmod(top.c_str(), 0500);

    rlimit saved {};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit few = saved;
    few.rlim_cur = 40;  // far fewer handles than the tree is deep
    ::setrlimit(RLIMIT_NOFILE, &few);
    const std::string stays = installer::remove_folder(made);
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(stays, "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(top))) << "the temporary folder stays";
    EXPECT_EQ(canary_state(canary), before) << "something outside changed";
    EXPECT_EQ(installer::remove_folder(made), "") << "a folder that is gone is no failure";
}

// What cannot be removed is said, naming the folder: the sentence goes to
// standard error or the error box.
TEST(installer_folder, what_stays_is_said) {
    temp_dir base;
    const any::string made = installer::make_private_folder(any::string::from_narrow(base.path().string()),
                                                            [] { return installer::random_name(); });
    const fs::path top(made.narrow());
    write_file(top / "stuck", "");
    fs::create_directory(top / "gone");
    write_file(top / "gone" / "file", "");
    // Root is refused only by an immutable file; anyone else by a folder
    // above that cannot be written to.
    const bool root = ::geteuid() == 0;
    const std::string lock = root ? "chattr +i '" + (top / "stuck").string() + "' 2>/dev/null"
                                  : "chmod 500 '" + base.path().string() + "'";
    const std::string unlock = root ? "chattr -i '" + (top / "stuck").string() + "' 2>/dev/null"
                                    : "chmod 700 '" + base.path().string() + "'";
    if (std::system(lock.c_str()) != 0) GTEST_SKIP() << "nothing here can refuse a removal";
    const std::string stays = installer::remove_folder(made);
    ASSERT_EQ(std::system(unlock.c_str()), 0);
    EXPECT_EQ(stays.rfind("The temporary folder " + top.string() + " was not removed entirely (cannot delete \"", 0),
              0u)
        << stays;
    EXPECT_NE(stays.find(root ? "Operation not permitted" : "Permission denied"), std::string::npos) << stays;
    EXPECT_FALSE(fs::exists(top / "gone")) << "the rest is removed all the same";
    EXPECT_EQ(installer::remove_folder(made), "");
}

// The real stub in installer mode: its temporary folder in a TMPDIR of the
// test's own, run with -q on a terminal of its own or without one.
class installer_run : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("TMPDIR", temporary.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("TMPDIR"); }

    void make(const std::string& command) {
        sfx_settings settings;
        settings.installer.run = command;
        settings.installer.temporary = true;
        make_sfx(program(), {sfx_item::file("readme.txt", "Read me.\n")}, settings);
    }
    fs::path program() const { return home / "setup"; }
    std::string quoted(const std::string& name) const { return "'" + (reports / name).string() + "'"; }
    std::string report(const std::string& name) const {
        return fs::exists(reports / name) ? read_file(reports / name) : "";
    }

    struct result {
        int code = -1;
        std::string output;
    };
    // Runs the stub; with a signal, sends it once the command has made
    // the report "started". `prepare` runs in the child before the exec.
    result run(bool terminal, int signal = 0, void (*prepare)() = nullptr) {
        child stub({program(), {"-q"}, work.path(), terminal, false, [prepare] {
                        if (prepare) prepare();
                    }});
        if (!stub.started()) return {};
        // A guard against a hang only: a run takes a fraction of a second.
        const auto bound = std::chrono::seconds(30);
        if (signal != 0 && stub.wait_until([&] { return fs::exists(reports / "started"); }, bound))
            stub.signal(signal);
        const child::end e = stub.wait(bound);
        if (!e.in_time) ADD_FAILURE() << "the stub still runs:\n" << stub.output();
        EXPECT_TRUE(signal == 0 || stub.signalled()) << "the command never started:\n" << stub.output();
        return {e.code, stub.output()};
    }

    temp_dir home, work, temporary, reports;
};

// Ctrl-C or a termination request sent to the stub while its command runs
// goes to the command (a shell and the program it waits for: the whole
// group), the stub waits for it, ends as cancelled and removes its folder.
TEST_F(installer_run, signals_reach_the_command_and_the_folder_goes) {
    // "started" comes from the shell that becomes the sleep: a signal sent
    // between the touch and the exec ends it before it sleeps. (A shell that
    // traps a signal while it forks passes that handler to the child, which
    // then loses the signal in its exec.)
    make("trap 'echo TERM > " + quoted("got") + "; exit 5' TERM; trap 'echo INT > " + quoted("got") +
         "; exit 6' INT; sh -c \"touch " + quoted("started") + " && exec sleep 60\"; echo slept > " + quoted("got"));
    for (bool terminal : {false, true}) {
        for (int signal : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::string(terminal ? "terminal, " : "no terminal, ") + ::strsignal(signal));
            fs::remove(reports / "started");
            fs::remove(reports / "got");
            const result r = run(terminal, signal);
            EXPECT_EQ(r.code, 1) << r.output;
            EXPECT_EQ(report("got"), signal == SIGTERM ? "TERM\n" : "INT\n");
            EXPECT_TRUE(fs::is_empty(temporary.path())) << "the temporary folder stays";
            EXPECT_EQ(r.output.find("exception"), std::string::npos) << r.output;
        }
    }
}

// The command starts with every signal at its default and none blocked,
// whatever the stub ignores (SIGXFSZ, SIGPIPE) or inherited.
TEST_F(installer_run, the_command_starts_with_default_signals) {
    make("grep -E '^Sig(Blk|Ign):' /proc/self/status > " + quoted("signals") + "; touch " + quoted("started"));
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "no terminal");
        const result r = run(terminal, 0, [] {
            ::signal(SIGHUP, SIG_IGN);
            ::signal(SIGINT, SIG_IGN);
            sigset_t blocked;
            sigemptyset(&blocked);
            sigaddset(&blocked, SIGUSR1);
            sigaddset(&blocked, SIGTERM);
            ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
        });
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_EQ(report("signals"), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
    }
}

// A command that leaves locked folders and links to a canary outside: the
// folder is removed, the canary untouched. One that leaves what cannot be
// removed: the stub says so, naming the folder, and keeps its exit code.
TEST_F(installer_run, the_folder_goes_whatever_the_command_left) {
    const fs::path canary = home / "canary";
    make_canary(canary);
    const tree_map before = canary_state(canary);
    make(leave_a_mess(canary) + " && chmod 500 . && touch " + quoted("started") + " && exit 4");
    result r = run(false);
    EXPECT_EQ(r.code, 4) << r.output;
    EXPECT_EQ(r.output, "");
    EXPECT_TRUE(fs::is_empty(temporary.path())) << "the temporary folder stays";
    EXPECT_EQ(canary_state(canary), before) << "something outside changed";

    const bool root = ::geteuid() == 0;
    make(std::string(root ? "touch stuck && chattr +i stuck" : "chmod 500 ..") + " && touch " + quoted("started"));
    r = run(false);
    const auto left = fs::directory_iterator(temporary.path());
    const std::string folder = left == fs::directory_iterator() ? "" : left->path().string();
    if (root) std::system(("chattr -i '" + folder + "/stuck' 2>/dev/null").c_str());
    ::chmod(temporary.path().c_str(), 0700);
    if (root && r.code != 0) GTEST_SKIP() << "no immutable files here:\n" << r.output;
    EXPECT_EQ(r.code, 0) << r.output;
    ASSERT_NE(folder, "") << "nothing was refused";
    EXPECT_NE(r.output.find("The temporary folder " + folder + " was not removed entirely (cannot delete \""),
              std::string::npos)
        << r.output;
}

}  // namespace
}  // namespace velmora::test
