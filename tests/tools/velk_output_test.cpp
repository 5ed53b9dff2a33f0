// What velk prints for people and scripts: counts, totals, the block
// columns of list -l, the JSON fields, the summaries of test and sfx, and
// progress on a pipe. The real executable is run in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "velk_cli.h"

namespace {

namespace fs = std::filesystem;

using velmora::test::native;
using velmora::test::quoted;
using velmora::test::result;
using velmora::test::velk_path;
using velmora::test::windows;

void write_all(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    FILE* f = std::fopen(p.string().c_str(), "wb");
    ASSERT_NE(f, nullptr) << p;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

void set_time(const fs::path& p, std::chrono::sys_seconds t) {
    fs::last_write_time(p, std::chrono::time_point_cast<fs::file_time_type::duration>(
                               fs::file_time_type::clock::from_sys(t)));
}

// A size as velk shows it.
std::string size_text(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    const char* units[] = {"KiB", "MiB", "GiB"};
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 2) value /= 1024, ++unit;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

class velk_output : public ::testing::Test {
protected:
    velk_output() { fs::create_directories(work()); }

    fs::path work() const { return dir / "work"; }
    fs::path at(const std::string& name) const { return work() / name; }

    // velk with `words` in the work folder; `environment` ("TZ=...") before
    // it on POSIX. Standard output and error go to files, never a terminal.
    result velk(const std::vector<std::string>& words, const std::string& input = {},
                const std::string& environment = {}) {
        return velmora::test::run(work(), velk_path(), words, input, environment);
    }

    // Makes `archive` from `paths` with `options`; fails the test when velk does.
    void create(const std::string& archive, std::vector<std::string> options, const std::vector<std::string>& paths) {
        options.insert(options.begin(), {"create", "-q", "-f"});
        options.push_back(archive);
        options.insert(options.end(), paths.begin(), paths.end());
        result r = velk(options);
        ASSERT_EQ(r.code, 0) << r.err;
    }

    velmora::test::temp_dir dir;
};

// Every count a summary gives takes its noun in the number it has.
TEST_F(velk_output, counts_are_singular_and_plural) {
    write_all(at("one/a.txt"), "a");
    write_all(at("two/a.txt"), "a");
    write_all(at("two/sub/b.txt"), "b");
    write_all(at("lone.txt"), "x");
    struct row {
        std::vector<std::string> words;
        bool on_stdout;
        std::string said;
    };
    create("one.velk", {}, {"one"});
    create("two.velk", {}, {"two"});
    for (const row& r : std::vector<row>{
             {{"create", "-f", "lone.velk", "lone.txt"}, false, "lone.velk: 1 file, 0 folders, "},
             {{"create", "-f", "o.velk", "one"}, false, "o.velk: 1 file, 1 folder, "},
             {{"create", "-f", "t.velk", "two"}, false, "t.velk: 2 files, 2 folders, "},
             {{"list", "one.velk"}, true, "\n1 file, 1 folder, 1 B\n"},
             {{"list", "two.velk"}, true, "\n2 files, 2 folders, 2 B\n"},
             {{"test", "one.velk"}, false, "one.velk: everything is OK (1 file, 1 B)"},
             {{"test", "two.velk"}, false, "two.velk: everything is OK (2 files, 2 B)"},
         }) {
        SCOPED_TRACE(r.words[0] + " " + r.words[r.words.size() - 1]);
        result got = velk(r.words);
        ASSERT_EQ(got.code, 0) << got.err;
        const std::string& text = r.on_stdout ? got.out : got.err;
        EXPECT_NE(text.find(r.said), std::string::npos) << text;
        EXPECT_EQ(std::regex_search(text, std::regex("\\b1 (files|folders)\\b")), false) << text;
    }
}

// The totals under a listing are those of the rows above them.
TEST_F(velk_output, list_totals_are_those_of_the_selected_entries) {
    write_all(at("src/a.txt"), std::string(100, 'a'));
    write_all(at("src/docs/b.txt"), std::string(20, 'b'));
    write_all(at("src/docs/c.md"), std::string(3, 'c'));
    create("a.velk", {}, {"src"});
    struct row {
        std::vector<std::string> patterns;
        std::string totals;
    };
    for (const row& r : std::vector<row>{
             {{}, "3 files, 2 folders, 123 B"},
             {{"src/docs"}, "2 files, 1 folder, 23 B"},
             {{"**/*.txt"}, "2 files, 0 folders, 120 B"},
             {{"src/a.txt", "src/docs/c.md"}, "2 files, 0 folders, 103 B"},
             {{"src/docs/c.md"}, "1 file, 0 folders, 3 B"},
         }) {
        SCOPED_TRACE(r.totals);
        std::vector<std::string> words{"list", "a.velk"};
        words.insert(words.end(), r.patterns.begin(), r.patterns.end());
        result got = velk(words);
        ASSERT_EQ(got.code, 0) << got.err;
        std::vector<std::string> lines = lines_of(got.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), r.totals) << got.out;
    }
}

// A block's packed size, ratio and CRC belong to the block: they are given
// on its first row, and the other rows of the block only name it.
TEST_F(velk_output, list_long_gives_block_figures_once_per_block) {
    write_all(at("src/a.txt"), std::string(4000, 'a'));
    write_all(at("src/b.txt"), std::string(3000, 'b'));
    write_all(at("src/c.txt"), std::string(2000, 'c'));
    struct row {
        std::vector<std::string> options;
        std::size_t rows_with_figures;
        std::size_t rows_naming_a_block;
        bool shared;
    };
    for (const row& r : std::vector<row>{
             {{"--solid"}, 1, 3, true},      // one block of three files
             {{"--per-file"}, 3, 0, false},  // a block each: every row has its own
         }) {
        SCOPED_TRACE(r.options[0]);
        create("a.velk", r.options, {"src"});
        result got = velk({"list", "-l", "a.velk"});
        ASSERT_EQ(got.code, 0) << got.err;
        std::size_t with_figures = 0, naming = 0;
        // Modified, Size, Packed, Ratio: a ratio is a number and "%".
        const std::regex figures("^\\S+ \\S+ +\\d+ +\\d+ +\\d+\\.\\d%  ");
        for (const std::string& line : lines_of(got.out)) {
            if (line.find(".txt") == std::string::npos) continue;
            with_figures += std::regex_search(line, figures);
            naming += std::regex_search(line, std::regex("  \\(block \\d+(: 3 files)?\\)$"));
        }
        EXPECT_EQ(with_figures, r.rows_with_figures) << got.out;
        EXPECT_EQ(naming, r.rows_naming_a_block) << got.out;
        EXPECT_EQ(got.out.find("(block 1: 3 files)") != std::string::npos, r.shared) << got.out;
    }
}

// An archive made with --no-crc can be decoded, not checked: test says so
// instead of "everything is OK", and list -l shows - where a CRC would be.
TEST_F(velk_output, no_crc_is_said_by_test_and_list) {
    write_all(at("src/a.txt"), "some text of a file\n");
    write_all(at("src/b.txt"), "another file's text\n");
    struct row {
        std::vector<std::string> options;
        std::string test_says;
        std::string crc_column;  // a regex over the first file's row
    };
    for (const row& r : std::vector<row>{
             {{"-m", "store"}, "everything is OK (2 files, 40 B)", "  [0-9a-f]{8}  src/a\\.txt"},
             {{"-m", "store", "--no-crc"},
              "decoded everything (2 files, 40 B), but could check nothing: the archive holds no CRC",
              "  -         src/a\\.txt"},
             {{"--no-crc"},
              "decoded everything (2 files, 40 B), but could check nothing: the archive holds no CRC",
              "  -         src/a\\.txt"},
         }) {
        SCOPED_TRACE(r.options.back());
        create("a.velk", r.options, {"src"});
        result t = velk({"test", "a.velk"});
        EXPECT_EQ(t.code, 0) << t.err;
        EXPECT_NE(t.err.find("a.velk: " + r.test_says), std::string::npos) << t.err;
        result l = velk({"list", "-l", "a.velk"});
        ASSERT_EQ(l.code, 0) << l.err;
        EXPECT_TRUE(std::regex_search(l.out, std::regex(r.crc_column))) << l.out;
    }
}

// --json: times in UTC with "Z" whatever the local zone (rounded down to
// the second, before 1970 too), and the mode as stored.
TEST_F(velk_output, json_gives_utc_times_and_modes) {
    using namespace std::chrono;
    struct row {
        const char* name;
        sys_seconds time;
        const char* modified;
        int mode;  // POSIX only
        const char* mode_text;
    };
    const std::vector<row> rows{
        {"a.txt", sys_days{year{2001} / 2 / 3} + hours{4} + minutes{5} + seconds{6}, "2001-02-03T04:05:06Z", 0640,
         "0640"},
        {"b.sh", sys_days{year{2024} / 7 / 1} + hours{23} + minutes{59} + seconds{59}, "2024-07-01T23:59:59Z", 0755,
         "0755"},
        {"c.txt", sys_days{year{1969} / 12 / 31} + hours{23} + minutes{59} + seconds{59}, "1969-12-31T23:59:59Z", 0600,
         "0600"},
    };
    for (const row& r : rows) {
        write_all(at("src/" + std::string(r.name)), r.name);
        if (!windows) fs::permissions(at("src/" + std::string(r.name)), fs::perms(r.mode));
        set_time(at("src/" + std::string(r.name)), r.time);
    }
    create("a.velk", {}, {"src"});
    for (const char* zone : {"TZ=UTC", "TZ=Asia/Kolkata", "TZ=America/Los_Angeles"}) {
        SCOPED_TRACE(zone);
        result got = velk({"list", "--json", "a.velk"}, {}, zone);
        ASSERT_EQ(got.code, 0) << got.err;
        for (const row& r : rows) {
            SCOPED_TRACE(r.name);
            std::string expected = std::string("{\"path\":\"src/") + r.name + "\",\"type\":\"file\",\"modified\":\"" +
                                   r.modified + "\"";
            if (!windows) expected += std::string(",\"mode\":\"") + r.mode_text + "\"";
            EXPECT_NE(got.out.find(expected), std::string::npos) << got.out;
        }
        // Folders carry their time in the same form.
        EXPECT_TRUE(std::regex_search(
            got.out, std::regex("\\{\"path\":\"src\",\"type\":\"folder\",\"modified\":\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\"")))
            << got.out;
        if (windows) break;  // one zone: the environment is not passed on there
    }
}

double ratio_in(const std::string& summary) {
    std::smatch m;
    if (!std::regex_search(summary, m, std::regex("\\((\\d+\\.\\d)%\\)"))) return -1;
    return std::stod(m[1]);
}

// velk sfx gives the archive's own ratio, as create gives it for the same
// files, and the stub's size apart; the program's size is the file's.
TEST_F(velk_output, sfx_reports_the_archive_apart_from_the_stub) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i % 50) + " of a text\n";
    write_all(at("src/text.txt"), text);
    write_all(at("src/tiny"), "x");
    result plain = velk({"create", "a.velk", "src"});
    ASSERT_EQ(plain.code, 0) << plain.err;
    for (const char* target : {"linux", "windows"}) {
        SCOPED_TRACE(target);
        result sfx = velk({"sfx", "-f", std::string("--target=") + target, "setup", "src"});
        if (sfx.code != 0 && sfx.err.find("stub is not built into this velk") != std::string::npos) continue;
        ASSERT_EQ(sfx.code, 0) << sfx.err;
        EXPECT_EQ(ratio_in(sfx.err), ratio_in(plain.err)) << sfx.err << plain.err;
        EXPECT_LT(ratio_in(sfx.err), 100.0) << sfx.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(sfx.err, m, std::regex(", ([0-9.]+ \\w+) with the ([0-9.]+ \\w+) stub,")))
            << sfx.err;
        EXPECT_EQ(m[1].str(), size_text(fs::file_size(at("setup")))) << sfx.err;
    }
}

// On a pipe, progress lines say the share of the bytes they name, rise,
// and end at 100% when the work is done.
TEST_F(velk_output, progress_on_a_pipe_counts_bytes_and_ends_at_100) {
    std::string data(6u << 20, '\0');
    std::uint32_t x = 12345;
    for (char& c : data) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    write_all(at("big"), data);
    ASSERT_EQ(velk({"create", "-q", "-m", "store", "a.velk", "big"}).code, 0);
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"create", "-f", "-m", "store", "b.velk", "big"},
             // On one thread, so that the coder reports block by block.
             {"create", "-f", "-j1", "-m", "sort", "--block-size=1M", "c.velk", "big"},
             {"test", "a.velk"},
         }) {
        SCOPED_TRACE(words[0] + " " + words[words.size() - (words[0] == "test" ? 1 : 2)]);
        result got = velk(words);
        ASSERT_EQ(got.code, 0) << got.err;
        const std::regex progress("^velk: (\\d+)% \\(([0-9.]+) (B|KiB|MiB) of ([0-9.]+) (B|KiB|MiB)\\)$");
        std::vector<int> percents;
        std::string last;
        for (const std::string& line : lines_of(got.err)) {
            std::smatch m;
            if (!std::regex_match(line, m, progress)) continue;
            auto bytes = [](const std::string& number, const std::string& unit) {
                return std::stod(number) * (unit == "MiB" ? 1048576.0 : unit == "KiB" ? 1024.0 : 1.0);
            };
            const double done = bytes(m[2], m[3]), total = bytes(m[4], m[5]);
            const int percent = std::stoi(m[1]);
            // Whole percents of sizes rounded to a tenth of their unit.
            const double rounding = 100.0 * 0.05 * bytes("1", m[3]) / total;
            EXPECT_LE(percent, 100.0 * done / total + rounding) << line;
            EXPECT_GT(percent + 1, 100.0 * done / total - rounding) << line;
            percents.push_back(percent);
            last = line;
        }
        ASSERT_GE(percents.size(), 2u) << got.err;
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << got.err;
        EXPECT_EQ(percents.back(), 100) << got.err;
        EXPECT_EQ(std::count(percents.begin(), percents.end(), 100), 1) << got.err;
    }
}

#ifndef _WIN32
// On a terminal (script(1)), a refused passphrase is said before the
// question comes again.
TEST_F(velk_output, a_wrong_passphrase_is_said_before_asking_again) {
    if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "script(1) is not installed";
    write_all(at("src/a.txt"), "secret text");
    write_all(at("pass"), "sesame\n");
    struct row {
        const char* mode;
        const char* command;
    };
    // list asks only when the names are encrypted.
    for (const row& r : std::vector<row>{{"-e", "test"}, {"--encrypt-names", "test"}, {"--encrypt-names", "list"}}) {
        SCOPED_TRACE(std::string(r.mode) + " " + r.command);
        create("a.velk", {r.mode, "--passphrase-file=pass"}, {"src"});
        const std::string command = r.command;
        {
            fs::path out = dir / "typed.txt";
            write_all(dir / "answers.txt", "wrong\nsesame\n");
            std::string line = "cd " + quoted(work().string()) + " && /usr/bin/script -qec " +
                               quoted(quoted(velk_path()) + " " + command + " a.velk") + " /dev/null < " +
                               quoted((dir / "answers.txt").string()) + " > " + quoted(out.string()) + " 2>&1";
            ASSERT_EQ(std::system(line.c_str()), 0) << velmora::test::read_file(out);
            const std::string said = velmora::test::read_file(out);
            const std::size_t first = said.find("Passphrase for a.velk: ");
            const std::size_t wrong = said.find("velk: a.velk: wrong passphrase; try again");
            const std::size_t second = said.find("Passphrase for a.velk: ", first + 1);
            ASSERT_NE(first, std::string::npos) << said;
            ASSERT_NE(wrong, std::string::npos) << said;
            ASSERT_NE(second, std::string::npos) << said;
            EXPECT_LT(first, wrong);
            EXPECT_LT(wrong, second);
            EXPECT_EQ(said.find("Passphrase for a.velk: ", second + 1), std::string::npos) << said;
        }
    }
}
#endif

}  // namespace
