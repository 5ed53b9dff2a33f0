// velk extract with PATHs, driven as a user drives it: the blocks that hold
// none of the chosen files are stepped over (their damage does not stop the
// run; velk test still finds it), and nested patterns over a deep archive
// finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "format/velk/fixtures.h"
#include "support/temp_dir.h"
#include "velk_cli.h"

namespace {

namespace fs = std::filesystem;
using velmora::test::read_file;
using velmora::test::write_file;

using velmora::test::native;
using velmora::test::quoted;
using velmora::test::result;
using velmora::test::run;
using velmora::test::velk_path;
using velmora::test::windows;

// Runs velk with `words` in `cwd`.
result velk(const fs::path& cwd, const std::vector<std::string>& words) { return run(cwd, velk_path(), words); }

// Every entry below `root`, sorted.
std::vector<std::string> entries(const fs::path& root) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(root))
        found.push_back(fs::relative(e.path(), root).generic_string());
    std::sort(found.begin(), found.end());
    return found;
}

// An archive of one block per file whose other blocks' data is damaged:
// one file comes out whole, and only a run that decodes a damaged block
// fails.
TEST(extract_selected, damage_in_blocks_not_chosen_does_not_stop_the_run) {
    velmora::test::temp_dir dir;
    const fs::path work = dir / "work";
    fs::create_directories(work / "src" / "one");
    fs::create_directories(work / "src" / "two");
    fs::create_directories(work / "src" / "three");
    const std::string chosen = "the chosen file's text\n";
    write_file(work / "src" / "one" / "file.txt", chosen);
    write_file(work / "src" / "two" / "other.txt", "the second file's text\n");
    write_file(work / "src" / "three" / "more.txt", "the third file's text\n");
    // Stored, so that the other files' texts can be found and damaged.
    ASSERT_EQ(velk(work, {"create", "-q", "--per-file", "-m", "store", "a.velk", "src"}).code, 0);
    std::string bytes = read_file(work / "a.velk");
    for (const char* text : {"second file", "third file"}) {
        const std::size_t at = bytes.find(text);
        ASSERT_NE(at, std::string::npos);
        bytes[at] ^= 1;
    }
    write_file(work / "a.velk", bytes);
    const struct {
        std::vector<std::string> paths;
        int code;
    } cases[] = {
        {{"src/one/file.txt"}, 0},
        {{"src/one"}, 0},
        {{"src/two"}, 3},
        {{"src/one", "src/t*"}, 3},
        {{}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paths.empty() ? "everything" : c.paths.back());
        fs::remove_all(work / "out");
        std::vector<std::string> words = {"extract", "-q", "a.velk", "-o", "out"};
        words.insert(words.end(), c.paths.begin(), c.paths.end());
        result x = velk(work, words);
        EXPECT_EQ(x.code, c.code) << x.err;
        if (c.code == 0) {
            EXPECT_EQ(entries(work / "out"), (std::vector<std::string>{"src", "src/one", "src/one/file.txt"}));
            EXPECT_EQ(read_file(work / "out" / "src" / "one" / "file.txt"), chosen);
        }
    }
    // Testing decodes every block.
    result t = velk(work, {"test", "-q", "a.velk"});
    EXPECT_EQ(t.code, 3) << t.err;
}

// Nested "**" over an archive of a chain 300 folders deep: each pattern
// is matched against every entry, which backtracking made take minutes.
TEST(extract_selected, nested_patterns_over_a_deep_archive_finish) {
    using namespace format::velk;
    using namespace format::velk::test;
    constexpr std::uint64_t depth = 300;
    const std::string archive = plain_archive([](writer& w) {
        std::vector<property_block> names;
        for (std::uint64_t i = 1; i <= depth; ++i) {
            w.element(dir_el(i, i - 1, i - 1));
            names.push_back(named("d"));
        }
        w.element(file_el(depth + 1, depth, depth));
        names.push_back(named("file.c"));
        write_catalog(w, 1, names);
        fork_el(w, depth + 1, 1, 0, 5);
        write_block(w, 1, "int x", {codec::crc32()});
    });
    velmora::test::temp_dir dir;
    const fs::path work = dir / "work";
    fs::create_directories(work);
    write_file(work / "deep.velk", archive);
    for (const char* pattern : {"**/**/**/nomatch", "**/**/**/**/**/**/nomatch", "**/*/**/*.x"}) {
        result r = velk(work, {"list", "-q", "deep.velk", pattern});
        EXPECT_EQ(r.code, 1) << pattern;
        EXPECT_NE(r.err.find(std::string(pattern) + ": not found in the archive"), std::string::npos) << r.err;
    }
    result found = velk(work, {"list", "-q", "deep.velk", "**/*/**/*.c"});
    EXPECT_EQ(found.code, 0) << found.err;
    EXPECT_NE(found.out.find("/d/file.c"), std::string::npos) << found.out;
}

}  // namespace
