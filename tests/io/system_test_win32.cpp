#include "io/system_win32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(windows, long_form_from_the_plain_limit_on) {
    const std::u16string deep = u"C:\\" + std::u16string(300, u'd') + u"\\f.txt";
    const std::u16string share = u"\\\\server\\share\\" + std::u16string(300, u's');
    struct row {
        std::u16string name;
        std::size_t from;
        std::u16string form;
    };
    // A limit of 0 forces the long form on short names. Windows does not normalise prefixed paths,
    // so slashes and .. must be resolved first: C:\a/b\..\c gives \\?\C:\a\c.
    const row rows[] = {
        {u"C:\\short\\f.txt", io::windows::plain_limit, u"C:\\short\\f.txt"},
        {u"C:\\short\\f.txt", 0, u"\\\\?\\C:\\short\\f.txt"},
        {u"C:\\a/b\\..\\c", 0, u"\\\\?\\C:\\a\\c"},
        {deep, io::windows::plain_limit, u"\\\\?\\" + deep},
        {share, io::windows::plain_limit, u"\\\\?\\UNC\\server\\share\\" + std::u16string(300, u's')},
        {u"\\\\?\\" + deep, 0, u"\\\\?\\" + deep},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.name.begin(), r.name.begin() + std::min<std::size_t>(r.name.size(), 40)));
        EXPECT_EQ(io::windows::long_form(r.name, r.from), r.form);
    }
}

TEST(windows, system_text_is_one_line_without_its_full_stop) {
    const std::string text = io::windows::system_text(2);  // file not found
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), '.');
    // A code without a system message falls back to its decimal number.
    EXPECT_EQ(io::windows::system_text(0x2FFFFFFF), "error 805306367");
}

}  // namespace
