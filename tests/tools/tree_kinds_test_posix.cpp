// velk create and extract on the kinds of entry a real tree holds: what
// cannot be read, links, and what another user meets.
#include <sys/stat.h>
#include <unistd.h>

#include "velk_cli.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

std::string last_line(const std::string& text) {
    const std::size_t end = text.ends_with('\n') ? text.size() - 1 : text.size();
    const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// velk run as the user nobody, when this process may switch to it.
class as_nobody : public velk_cli {
protected:
    bool can_switch() const { return ::geteuid() == 0 && fs::exists("/usr/bin/setpriv"); }
    result velk_as_nobody(const std::vector<std::string>& words, const std::string& input = {}) {
        std::vector<std::string> all = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", velk_path()};
        all.insert(all.end(), words.begin(), words.end());
        return run(work(), "/usr/bin/setpriv", all, input);
    }
    // Opens the test's folders to nobody (work itself writable).
    void open_to_nobody() {
        fs::permissions(dir.path(), fs::perms(0755));
        fs::permissions(work(), fs::perms(0777));
    }
};

// One entry that cannot be archived never costs the archive: it is named,
// the rest is written, the last line says so, and the exit code is 1.
// With --strict the first one ends the run and nothing is written.
TEST_F(as_nobody, an_entry_that_cannot_be_read_leaves_the_rest_archived) {
    if (!can_switch()) GTEST_SKIP() << "needs root and setpriv to run as nobody";
    open_to_nobody();
    fs::create_directories(at("tree") / "closed");
    write_file(at("tree") / "closed" / "inside", "x");
    write_file(at("tree") / "secret", "only root");
    write_file(at("tree") / "plain", "for all");
    fs::permissions(at("tree") / "secret", fs::perms(0600));
    fs::permissions(at("tree") / "closed", fs::perms(0700));
    write_file(at("list"), "tree/plain\ntree/gone\n");
    const bool shrinking = fs::exists("/sys/devices/system/cpu/online");
    const struct {
        const char* name;
        std::vector<std::string> operands;
        std::string warning;
        std::string listed;
    } cases[] = {
        {"unreadable_file_and_folder", {"tree"}, "skipped tree/secret: Permission denied",
         "tree/\ntree/closed/\ntree/plain\n"},
        {"missing_path", {"tree/plain", "nowhere"}, "skipped nowhere: No such file or directory", "tree/\ntree/plain\n"},
        {"missing_line_of_a_list", {"-T", "list"}, "skipped tree/gone: No such file or directory", "tree/\ntree/plain\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = {"create", "-q", "a.velk"};
        words.insert(words.end(), c.operands.begin(), c.operands.end());
        result r = velk_as_nobody(words);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find("velk: " + c.warning + "\n"), std::string::npos) << r.err;
        EXPECT_TRUE(last_line(r.err).starts_with("velk: a.velk was written without ")) << r.err;
        result l = velk({"list", "-q", "a.velk"});
        EXPECT_EQ(l.out, c.listed);
        fs::remove(at("a.velk"));

        words.insert(words.begin() + 2, "--strict");
        result strict = velk_as_nobody(words);
        EXPECT_EQ(strict.code, 1);
        EXPECT_NE(strict.err.find("; nothing was written (--strict)"), std::string::npos) << strict.err;
        EXPECT_FALSE(fs::exists(at("a.velk")));
    }
    result folder = velk_as_nobody({"create", "-q", "a.velk", "tree"});
    EXPECT_NE(folder.err.find("velk: skipped tree/closed: stored without its contents, which cannot be listed "
                              "(Permission denied)\n"),
              std::string::npos)
        << folder.err;
    EXPECT_NE(folder.err.find("without 2 entries that could not be archived (named above)\n"), std::string::npos)
        << folder.err;
    fs::remove(at("a.velk"));

    // A file that says 4096 bytes and gives 5 is stored at the size it
    // said, padded with zeros, and said; one of size 0 (as in /proc) is
    // stored empty without a word.
    if (!shrinking) return;
    result sys = velk({"create", "-q", "-m", "store", "a.velk", "/sys/devices/system/cpu/online", "/proc/self/status"});
    EXPECT_EQ(sys.code, 1) << sys.err;
    EXPECT_NE(sys.err.find("/sys/devices/system/cpu/online: it shrank while it was read; stored padded with zeros "
                           "to the 4096 bytes it had"),
              std::string::npos)
        << sys.err;
    EXPECT_NE(sys.err.find("a.velk was written with 1 file stored other than found (named above)\n"), std::string::npos)
        << sys.err;
    ASSERT_EQ(velk({"extract", "-q", "a.velk", "-o", "out"}).code, 0);
    EXPECT_EQ(fs::file_size(at("out") / "sys" / "devices" / "system" / "cpu" / "online"), 4096u);
    EXPECT_EQ(fs::file_size(at("out") / "proc" / "self" / "status"), 0u);
}

}  // namespace
}  // namespace velmora::test
