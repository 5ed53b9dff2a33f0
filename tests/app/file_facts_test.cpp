// What the overwrite question tells about two files: sizes, times and a long
// path shortened in the middle, the same on every system.
#include "app/file_facts.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::self {
namespace {

TEST(file_facts, sizes_with_thousands_separators_and_times_to_the_minute) {
    struct {
        std::uint64_t bytes;
        const char* text;
    } sizes[] = {
        {0, "0 bytes"},         {1, "1 byte"},           {999, "999 bytes"},
        {1000, "1,000 bytes"},  {123456, "123,456 bytes"}, {1234567, "1,234,567 bytes"},
        {18446744073709551615ull, "18,446,744,073,709,551,615 bytes"},
    };
    for (const auto& s : sizes) EXPECT_EQ(byte_count(s.bytes), s.text) << s.bytes;

    EXPECT_EQ(file_facts(4, local_minute{2026, 12, 31, 14, 5}), "4 bytes, modified 2026-12-31 14:05");
    EXPECT_EQ(file_facts(4, std::nullopt), "4 bytes");
}

TEST(file_facts, calendar_of_seconds_since_1970) {
    struct {
        std::int64_t seconds;
        local_minute when;
    } cases[] = {
        {0, {1970, 1, 1, 0, 0}},
        {-60, {1969, 12, 31, 23, 59}},
        {951782400, {2000, 2, 29, 0, 0}},     // a leap day of a century divisible by 400
        {4107542400, {2100, 3, 1, 0, 0}},     // 2100 has no 29 February
        {1798722300, {2026, 12, 31, 13, 5}},
        {-11644473600, {1601, 1, 1, 0, 0}},   // the start of file times
    };
    for (const auto& c : cases) {
        const local_minute m = civil_minute(c.seconds);
        EXPECT_EQ(m.year, c.when.year) << c.seconds;
        EXPECT_EQ(m.month, c.when.month) << c.seconds;
        EXPECT_EQ(m.day, c.when.day) << c.seconds;
        EXPECT_EQ(m.hour, c.when.hour) << c.seconds;
        EXPECT_EQ(m.minute, c.when.minute) << c.seconds;
    }
}

// Cut in the middle of the folders; the name stays whole, and so does a
// character of several bytes.
TEST(file_facts, long_paths_shortened_in_the_middle_keeping_the_name) {
    struct {
        std::string path;
        std::size_t columns;
        std::string shown;
    } cases[] = {
        {"/home/ann/readme.txt", 40, "/home/ann/readme.txt"},
        {"/home/ann/readme.txt", 20, "/home/ann/readme.txt"},
        {"/home/ann/projects/2026/readme.txt", 24, "/home.../2026/readme.txt"},
        {"/home/ann/projects/2026/readme.txt", 14, ".../readme.txt"},
        {"/home/ann/projects/2026/readme.txt", 4, ".../readme.txt"},
        {"/h\xc3\xa9llo/w\xc3\xb6rld/a.txt", 14, "/h\xc3\xa9...ld/a.txt"},
        {"no-separator-at-all.txt", 8, "no-separator-at-all.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortened_path(c.path, c.columns, '/'), c.shown) << c.path << " " << c.columns;
    EXPECT_EQ(shortened_path("C:\\Users\\ann\\Downloads\\Setup\\readme.txt", 26, '\\'), "C:\\Use...\\Setup\\readme.txt");
}

}  // namespace
}  // namespace velmora::self
