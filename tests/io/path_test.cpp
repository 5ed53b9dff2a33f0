/*
 * Covers splitting text into path components, joining them again, and working on the last one.
 * Parsing accepts both slashes on each platform, while joining uses the platform's own. Empty
 * components carry the leading and trailing separators through both directions.
 */
#include "io/path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::u16string sep(1, io::path::separator);

// Unwraps the components into plain strings that can be compared as a whole list.
std::vector<std::u16string> components(const io::path& p) {
    std::vector<std::u16string> out;
    for (const any::string& c : p.components()) out.push_back(c.wide());
    return out;
}

struct parse_case {
    const char16_t* text;
    bool drop_dots;
    std::vector<std::u16string> expected;
};

TEST(path, parses_on_both_separators) {
    // Dropping dots removes "." but keeps "..", so "./../x" gives two components and "." alone
    // gives none.
    const parse_case cases[] = {
        {u"", false, {}},
        {u"a/b\\c", false, {u"a", u"b", u"c"}},
        {u"C:\\a\\.\\b\\", true, {u"C:", u"a", u"b", u""}},
        {u"C:\\a\\.\\b", false, {u"C:", u"a", u".", u"b"}},
        {u"./../x", true, {u"..", u"x"}},
        {u"\\\\server\\share", true, {u"", u"", u"server", u"share"}},
        {u"/usr/lib", false, {u"", u"usr", u"lib"}},
        {u".", true, {}},
    };
    for (const parse_case& c : cases) {
        io::path p(any::string(c.text), c.drop_dots);
        EXPECT_EQ(components(p), c.expected) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    }
}

TEST(path, joins_with_the_platform_separator) {
    EXPECT_EQ(io::path(any::string(u"a/b\\c")).text().wide(), u"a" + sep + u"b" + sep + u"c");
    EXPECT_EQ(io::path(any::string(u"/usr/lib")).text().wide(), sep + u"usr" + sep + u"lib");
    EXPECT_EQ(io::path(any::string(u"C:\\a\\")).text().wide(), u"C:" + sep + u"a" + sep);
    EXPECT_TRUE(io::path().text().empty());
}

TEST(path, parent_drops_the_last_component) {
    io::path p(any::string(u"C:\\x\\y"));
    EXPECT_EQ(components(p.parent()), (std::vector<std::u16string>{u"C:", u"x"}));
    // Parents of a single name and of an empty path are both empty.
    EXPECT_TRUE(io::path(any::string(u"x")).parent().empty());
    EXPECT_TRUE(io::path().parent().empty());
}

TEST(path, append_keeps_separators_inside_the_component) {
    io::path p(any::string(u"out"));
    p.append(any::string(u"a/b\\c"));
    EXPECT_EQ(components(p), (std::vector<std::u16string>{u"out", u"a/b\\c"}));
    // last() gives access to the stored component, so the suffix changes the path itself.
    p.last() += any::string(u".rsrc");
    EXPECT_EQ(p.last().wide(), u"a/b\\c.rsrc");
}

}  // namespace
