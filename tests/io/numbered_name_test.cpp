/*
 * Checks how a number goes into a file name and how the search for an unused name proceeds. One
 * test runs a table of names; the other hands the search a callback that counts its own calls.
 */
#include "io/numbered_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(numbered_name, numbers_the_stem_before_the_last_dot) {
    struct row {
        std::u16string name;
        unsigned n;
        std::u16string numbered;
    };
    // A leading dot starts no extension, so .profile gets its number at the end, while .config.old
    // splits at its second dot.
    const row rows[] = {
        {u"Report.txt", 1, u"Report_1.txt"},
        {u"Report.txt", 2, u"Report_2.txt"},
        {u"archive.tar.gz", 1, u"archive.tar_1.gz"},
        {u"Makefile", 1, u"Makefile_1"},
        {u".profile", 1, u".profile_1"},
        {u".config.old", 3, u".config_3.old"},
        {u"..", 1, u"._1."},
        {u"a.", 1, u"a_1."},
        {u"n.x", 10, u"n_10.x"},
        {u"n.x", 999, u"n_999.x"},
        {u"", 1, u"_1"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.numbered.begin(), r.numbered.end()));
        EXPECT_EQ(io::numbered_name(any::string(r.name), r.n).wide(), r.numbered);
    }
}

TEST(numbered_name, the_first_free_one_up_to_the_limit) {
    const std::set<std::u16string> taken{u"a_1.b", u"a_2.b"};
    unsigned asked = 0;
    const auto free = [&](const any::string& name) {
        ++asked;
        return taken.count(name.wide()) == 0;
    };
    EXPECT_EQ(io::first_free_name(any::string(u"a.b"), free)->wide(), u"a_3.b");
    EXPECT_EQ(asked, 3u);

    asked = 0;
    // With every name refused, the search must stop after conflict_limit questions and return
    // empty.
    EXPECT_FALSE(io::first_free_name(any::string(u"a.b"), [&](const any::string&) { return ++asked, false; }));
    EXPECT_EQ(asked, io::conflict_limit);
    EXPECT_EQ(io::conflict_limit, 999u);
}

}  // namespace
