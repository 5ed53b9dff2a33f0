// The patterns of extract, list and --exclude: what they match, and that a
// match costs at most the pattern's length times the path's, however many
// stars the pattern nests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selection.h"
#include "tool.h"
#include "un/cancel.h"

namespace velk {
namespace {

// A chain of `depth` folders "d" with `name` at the bottom.
std::u16string deep_path(int depth, const std::u16string& name) {
    std::u16string path;
    for (int i = 0; i < depth; ++i) path += u"d/";
    return path + name;
}

TEST(glob_match, matches_as_documented) {
    const struct {
        const char16_t* pattern;
        const char16_t* path;
        bool matches;
    } cases[] = {
        {u"a.txt", u"a.txt", true},
        {u"a.txt", u"a.txt2", false},
        {u"*.txt", u"a.txt", true},
        {u"*.txt", u"d/a.txt", false},  // '*' stays within one component
        {u"*", u"a/b", false},
        {u"a*b*c", u"axxbyyc", true},
        {u"a*b*c", u"axxb/c", false},
        {u"?", u"a", true},
        {u"?", u"/", false},
        {u"a?c", u"a/c", false},
        {u"?", u"\U0001F600", true},  // a surrogate pair is one character
        {u"??", u"\U0001F600", false},
        {u"**", u"a/b/c", true},
        {u"***/x", u"a/b/x", true},  // a longer run is one "**"
        {u"a/**", u"a/b/c", true},
        {u"a/**", u"a", false},
        {u"a/**/b", u"a/b", true},  // no folder at all
        {u"a/**/b", u"a/x/y/b", true},
        {u"a/**/b", u"a/xb", false},
        {u"**/b", u"b", true},
        {u"**/b", u"x/y/b", true},
        {u"**/b", u"xb", false},
        {u"a**b", u"a/x/b", true},
        {u"**/*.c", u"src/deep/main.c", true},
        {u"**/*.c", u"src/deep/main.h", false},
        {u"[abc]x", u"bx", true},
        {u"[abc]x", u"dx", false},
        {u"[!abc]x", u"bx", false},
        {u"[!abc]x", u"dx", true},
        {u"[^abc]x", u"dx", true},
        {u"[a-c]", u"b", true},
        {u"[a-c]", u"d", false},
        {u"[]]", u"]", true},  // ']' first is a member
        {u"[!]]", u"a", true},
        {u"[\U0001F600]", u"\U0001F600", true},
        {u"[/]", u"/", false},  // no class takes a separator
        {u"[", u"[", true},  // an unclosed '[' is itself
        {u"[ab", u"[ab", true},
        {u"[ab", u"a", false},
        {u"", u"", true},
        {u"", u"a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glob_match(c.pattern, c.path), c.matches)
            << std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern)) << " on "
            << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
}

// Nested stars over a path 300 folders deep, and over every entry of such a
// chain as extract and list ask: backtracking took minutes to hours here.
TEST(glob_match, nested_stars_on_a_deep_path_finish) {
    const std::u16string file = deep_path(300, u"file.c");
    const struct {
        const char16_t* pattern;
        bool matches;
    } cases[] = {
        {u"**/**/**/nomatch", false},
        {u"**/**/**/**/**/**/nomatch", false},
        {u"**/**/**/**/**/**/**/**/**/nomatch", false},
        {u"**/*/**/*.c", true},
        {u"**/*/**/*.x", false},
        {u"*/*/*/*/*/*/*/*/*/*/**/*/**/file.c", true},
        {u"**d**d**d**d**d**/nomatch", false},
    };
    for (const auto& c : cases) {
        const std::u16string pattern = c.pattern;
        SCOPED_TRACE(std::string(pattern.begin(), pattern.end()));
        EXPECT_EQ(glob_match(pattern, file), c.matches);
        selection chosen({std::string(pattern.begin(), pattern.end())});
        int selected = 0;
        for (int depth = 0; depth <= 300; ++depth)
            selected += chosen.selects(depth == 300 ? file : deep_path(depth, u"d"));
        EXPECT_EQ(selected, c.matches ? 1 : 0);
    }
}

TEST(glob_match, stops_at_a_cancellation) {
    const std::u16string path = deep_path(100000, u"file.c");
    un::request_cancel();
    EXPECT_THROW(glob_match(u"**/**/**/nomatch", path), un::cancelled);
    selection chosen({"**/x"});
    EXPECT_THROW(chosen.selects(u"a"), un::cancelled);
    EXPECT_THROW(exclusion({"*.o"}).excludes(u"a.o"), un::cancelled);
    un::clear_cancel();
    EXPECT_FALSE(glob_match(u"**/**/**/nomatch", path));
}

// A pattern selects what it matches and all below it; one that selected
// nothing is named.
TEST(selection, selects_a_match_and_what_lies_below_it) {
    selection chosen({"src/docs", "./src/t*", "**/note.*", "src/empty/", "src/nothing*"});
    EXPECT_TRUE(chosen.selects(u"src/docs"));
    EXPECT_TRUE(chosen.selects(u"src/docs/deep/zero"));
    EXPECT_TRUE(chosen.selects(u"src/text.txt"));
    EXPECT_TRUE(chosen.selects(u"src/tools/x/y"));
    EXPECT_TRUE(chosen.selects(u"a/b/note.txt"));
    EXPECT_TRUE(chosen.selects(u"src/empty"));
    EXPECT_FALSE(chosen.selects(u"src"));
    EXPECT_FALSE(chosen.selects(u"src/docsx"));
    EXPECT_FALSE(chosen.selects(u"other/text.txt"));
    try {
        chosen.check_all_used();
        ADD_FAILURE() << "an unused pattern passed";
    } catch (const tool_error& e) {
        EXPECT_EQ(e.message, "src/nothing*: not found in the archive");
    }
    EXPECT_TRUE(selection({}).everything());
    EXPECT_TRUE(selection({}).selects(u"anything"));
}

TEST(exclusion, a_name_or_a_whole_path) {
    exclusion excluded({"*.o", "build/*"});
    EXPECT_TRUE(excluded.excludes(u"a.o"));
    EXPECT_TRUE(excluded.excludes(u"src/deep/a.o"));
    EXPECT_FALSE(excluded.excludes(u"a.c"));
    EXPECT_TRUE(excluded.excludes(u"build/x"));
    EXPECT_FALSE(excluded.excludes(u"src/build/x"));
    EXPECT_FALSE(exclusion({}).excludes(u"a.o"));
}

}  // namespace
}  // namespace velk
