// The POSIX stub's overwrite question and progress line on a terminal: real
// self-extractors run in a fresh folder, answered through a
// pseudo-terminal of a known width and time zone.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sfx_fixture.h"
#include "support/temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

// Waits until the output holds `expect` (after what earlier steps matched),
// then types `answer`.
struct exchange {
    std::string expect;
    std::string answer;
};

struct run_result {
    int code = -1;
    std::string output;
};

constexpr auto time_limit = std::chrono::seconds(50);

bool read_some(int fd, std::string& output, std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    output.append(buffer, static_cast<std::size_t>(n));
    return true;
}

// Runs `program` in `folder` on a terminal `columns` wide, in the time zone
// `tz`, answering `script`.
run_result run(const fs::path& program, const fs::path& folder, const std::vector<std::string>& arguments,
               const std::vector<exchange>& script, unsigned short columns = 80, const char* tz = "UTC") {
    run_result result;
    int fd = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    const pid_t pid = ::forkpty(&fd, nullptr, nullptr, &size);
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0) _exit(126);
        ::setenv("TZ", tz, 1);
        std::vector<std::string> copy = arguments;
        std::string name = program.string();
        std::vector<char*> argv{name.data()};
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(name.c_str(), argv.data());
        _exit(127);
    }
    EXPECT_GT(pid, 0);
    const auto deadline = clock::now() + time_limit;
    std::size_t matched = 0;
    bool open = true;
    for (const exchange& step : script) {
        std::size_t at;
        while ((at = result.output.find(step.expect, matched)) == std::string::npos && open && clock::now() < deadline)
            open = read_some(fd, result.output, std::chrono::milliseconds(100));
        if (at == std::string::npos) {
            ADD_FAILURE() << "never saw \"" << step.expect << "\" in:\n" << result.output;
            break;
        }
        matched = at + step.expect.size();
        if (!step.answer.empty() && ::write(fd, step.answer.data(), step.answer.size()) < 0) break;
    }
    while (open && clock::now() < deadline) open = read_some(fd, result.output, std::chrono::milliseconds(100));
    if (open) {
        ADD_FAILURE() << "still running after " << time_limit.count() << " s:\n" << result.output;
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fd);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

constexpr const char* letters = "Overwrite it? [y]es, yes to [a]ll, [n]o, n[o] to all, [c]ancel: ";

// A time set on a file on disk (seconds since 1970).
void set_time(const fs::path& p, std::int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

class question : public ::testing::Test {
protected:
    fs::path program() const { return home / "setup"; }
    fs::path folder() const { return work.path(); }
    run_result start(const std::vector<std::string>& arguments, const std::vector<exchange>& script,
                     unsigned short columns = 80, const char* tz = "UTC") {
        return run(program(), folder(), arguments, script, columns, tz);
    }
    // The question's first line about `name` in the folder.
    std::string asked(const std::string& name) const { return (folder() / name).string() + " already exists."; }

    temp_dir home;
    temp_dir work;
};

// Each letter and its word: y writes the file, a writes it and every later
// one, n keeps it, o keeps it and every later one without asking, c (or the
// end of input) stops. Anything else asks again.
TEST_F(question, one_letter_each_and_no_to_all_keeps_the_rest) {
    std::vector<sfx_item> items;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) items.push_back(sfx_item::file(name, std::string("new ") + name));
    make_sfx(program(), items);
    struct {
        std::vector<exchange> script;
        int code;
        std::vector<bool> replaced;  // a, c, d (b does not exist)
    } cases[] = {
        {{{asked("a.txt"), ""}, {letters, "y\n"}, {asked("c.txt"), ""}, {letters, "yes\n"}, {asked("d.txt"), ""}, {letters, "n\n"}},
         0, {true, true, false}},
        {{{letters, "a\n"}}, 0, {true, true, true}},
        {{{letters, "all\n"}}, 0, {true, true, true}},
        {{{letters, "maybe\n"}, {letters, "\n"}, {letters, "o\n"}}, 0, {false, false, false}},
        {{{letters, "y\n"}, {asked("c.txt"), ""}, {letters, "none\n"}}, 0, {true, false, false}},
        {{{letters, "c\n"}}, 1, {false, false, false}},
        {{{letters, "\x04"}}, 1, {false, false, false}},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder());
        fs::create_directory(folder());
        for (const char* name : {"a.txt", "c.txt", "d.txt"}) write_file(folder() / name, "mine");
        run_result r = start({"-q"}, c.script);
        EXPECT_EQ(r.code, c.code) << r.output;
        const char* names[] = {"a.txt", "c.txt", "d.txt"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(read_file(folder() / names[i]), c.replaced[i] ? std::string("new ") + names[i] : "mine")
                << names[i] << "\n" << r.output;
        }
        EXPECT_EQ(fs::exists(folder() / "b.txt"), c.code == 0) << r.output;
        // Yes to All and No to All ask no more.
        std::size_t asked_for = 0, questions = 0;
        for (const exchange& step : c.script) asked_for += step.expect == letters;
        for (std::size_t at = 0; (at = r.output.find(letters, at)) != std::string::npos; ++at) ++questions;
        EXPECT_EQ(questions, asked_for) << r.output;
    }
}

// Both files' sizes and times, in the local time of the zone (summer time
// included), the archive's as it was made.
TEST_F(question, sizes_and_times_of_both_files) {
    if (!fs::exists("/usr/share/zoneinfo/Europe/Berlin")) GTEST_SKIP() << "no zone file for Europe/Berlin";
    make_sfx(program(), {sfx_item::file("a.txt", std::string(12345, 'n')).with_time(file_time(1782907500)),
                         sfx_item::file("b.txt", "new b")});
    write_file(folder() / "a.txt", "mine");
    set_time(folder() / "a.txt", 1736514300);  // 2025-01-10 13:05 UTC
    write_file(folder() / "b.txt", "x");
    set_time(folder() / "b.txt", 1736514300);
    // 2026-07-01 12:05 UTC is 14:05 in Berlin's summer, the winter's 13:05 is 14:05 too.
    const std::string facts_a = asked("a.txt") +
                                "\r\n  Existing file:  4 bytes, modified 2025-01-10 14:05"
                                "\r\n  In the archive: 12,345 bytes, modified 2026-07-01 14:05"
                                "\r\n" + letters;
    run_result r = start({"-q"}, {{facts_a, "n\n"}, {asked("b.txt") + "\r\n  Existing file:  1 byte, modified 2025-01-10 14:05", ""},
                                  {letters, "n\n"}},
                         80, "Europe/Berlin");
    EXPECT_EQ(r.code, 0) << r.output;
}

// A path longer than the terminal is shortened in the middle: the line fits,
// and the name and the question show whole.
TEST_F(question, long_path_shortened_to_the_terminal) {
    const std::string deep = std::string(70, 'p') + "/" + std::string(70, 'q');
    const std::string name = "the-file-that-is-asked-about.txt";
    make_sfx(program(), {sfx_item::directory(std::string(70, 'p')), sfx_item::directory(deep),
                         sfx_item::file(deep + "/" + name, "new")});
    fs::create_directories(folder() / deep);
    write_file(folder() / deep / name, "mine");
    for (unsigned short columns : {80, 120}) {
        run_result r = start({"-q"}, {{letters, "y\n"}}, columns);
        EXPECT_EQ(r.code, 0) << r.output;
        const std::size_t end = r.output.find("/" + name + " already exists.\r\n");
        ASSERT_NE(end, std::string::npos) << r.output;
        const std::size_t start = r.output.rfind('\n', end) + 1;
        const std::string line = r.output.substr(start, end - start) + "/" + name + " already exists.";
        EXPECT_LT(line.size(), columns) << line;
        EXPECT_GE(line.size(), columns - 2u) << line;
        EXPECT_EQ(line.rfind(folder().string().substr(0, 4), 0), 0u) << "the start of the path stays: " << line;
        EXPECT_NE(line.find("..."), std::string::npos) << line;
        write_file(folder() / deep / name, "mine");
    }
}

// Many small files move the progress line by their count: asked about the
// 501st of 1001 files, before a tenth of the bytes is read, it shows near
// half.
TEST_F(question, progress_counts_files_as_well_as_bytes) {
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
    make_sfx(program(), items);
    write_file(folder() / "f0500.txt", "mine");
    run_result r = start({}, {{"Extract to: ", "\n"}, {letters, "c\n"}});
    EXPECT_EQ(r.code, 1) << r.output;
    const std::size_t question = r.output.find(asked("f0500.txt"));
    ASSERT_NE(question, std::string::npos) << r.output;
    const std::size_t percent = r.output.rfind("%", question);
    ASSERT_NE(percent, std::string::npos) << r.output;
    ASSERT_GE(percent, 3u);
    const int shown = std::stoi(r.output.substr(percent - 3, 3));
    EXPECT_GE(shown, 45) << r.output.substr(0, question);
    EXPECT_LE(shown, 50) << r.output.substr(0, question);
}

}  // namespace
}  // namespace velmora::test
