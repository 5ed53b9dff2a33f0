// velk list: the columns, --long and --json, dates, and names escaped.
#include "velk_cli.h"

#include <algorithm>
#include <chrono>
#include <regex>

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// A file from before 1970 lists with its date (the Windows time functions
// convert none of those).
TEST_F(velk_cli, list_shows_dates_before_1970) {
    fs::create_directories(at("old"));
    write_file(at("old") / "sixties.txt", "1960");
    // 1960-06-15 12:00 UTC: the same date in every time zone.
    const std::chrono::sys_seconds sixties = std::chrono::sys_days{std::chrono::year{1960} / 6 / 15} + std::chrono::hours(12);
    fs::last_write_time(at("old") / "sixties.txt", std::chrono::time_point_cast<fs::file_time_type::duration>(
                                                       clock_type::from_sys(sixties)));
    ASSERT_EQ(velk({"create", "-q", "o.velk", "old"}).code, 0);
    result l = velk({"list", "o.velk"});
    ASSERT_EQ(l.code, 0) << l.err;
    EXPECT_NE(l.out.find("1960-06-15 "), std::string::npos) << l.out;
}

// list --long shows packed sizes per block, ratios and attributes; --json
// one object a line, with names escaped as JSON requires.
TEST_F(velk_cli, list_long_and_json) {
    // Quotes and control characters are not names on Windows.
    write_file(at("src") / (windows ? "q'uote" : "q\"uo\te"), "quoted");
    ASSERT_EQ(velk({"create", "-q", "solid.velk", "src"}).code, 0);
    ASSERT_EQ(velk({"create", "-q", "--per-file", "per.velk", "src/text.txt"}).code, 0);
    result solid = velk({"list", "--long", "solid.velk"});
    ASSERT_EQ(solid.code, 0) << solid.err;
    EXPECT_NE(solid.out.find("Packed"), std::string::npos) << solid.out;
    EXPECT_TRUE(std::regex_search(solid.out, std::regex(R"(  \d+  +\d+  +\d+\.\d%  sort .*  \(block \d+: \d+ files\))")))
        << solid.out;
    result per = velk({"list", "-l", "per.velk"});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(per.out, m, std::regex(R"(  (\d+)  +(\d+)  +(\d+\.\d)%  sort .*src/text.txt\n)")))
        << per.out;
    EXPECT_LT(std::stoull(m[2]), std::stoull(m[1]) / 4);  // the text packs well
    EXPECT_EQ(per.out.find("(block"), std::string::npos);

    result json = velk({"list", "--json", "solid.velk", "src/q*", "src/docs"});
    ASSERT_EQ(json.code, 0) << json.err;
    EXPECT_NE(json.out.find(windows ? R"({"path":"src/q'uote","type":"file",)" : R"({"path":"src/q\"uo\u0009e","type":"file",)"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find(R"({"path":"src/docs","type":"folder",)"), std::string::npos) << json.out;
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 5) << json.out;  // q, docs, deep, note, zero
    EXPECT_TRUE(std::regex_search(json.out, std::regex(R"("size":6,"method":"sort","encrypted":false,"attributes":\d+,"block":\d+,"block_files":\d+,"block_size":\d+,"packed":\d+,"crc32":"[0-9a-f]{8}"\})")))
        << json.out;
    // The block's CRC-32 as stored, once, on the block's first row.
    EXPECT_TRUE(std::regex_search(solid.out, std::regex(R"(  [0-9a-f]{8}  src/\S+  \(block \d+: \d+ files\))"))) << solid.out;
}

#ifndef _WIN32
// A name with control characters is listed escaped, one line per entry,
// and extracted under its real name.
TEST_F(velk_cli, control_characters_in_names_are_listed_escaped) {
    const std::string name = "forged\nnew line\r\x1b[2K";
    fs::create_directories(at("in"));
    write_file(at("in") / name, "x");
    ASSERT_EQ(velk({"create", "-q", "a.velk", "in"}).code, 0);
    result l = velk({"list", "-q", "a.velk"});
    EXPECT_EQ(l.out, "in/\nin/forged\\nnew line\\r\\x1b[2K\n");
    result x = velk({"extract", "-v", "a.velk", "-o", "out"});
    EXPECT_EQ(x.code, 0) << x.err;
    EXPECT_NE(x.err.find("extracting in/forged\\nnew line\\r\\x1b[2K\n"), std::string::npos) << x.err;
    EXPECT_EQ(read_file(at("out") / "in" / name), "x");
}

#endif

}  // namespace
}  // namespace velmora::test
