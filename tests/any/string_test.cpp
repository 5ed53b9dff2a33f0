/*
 * Checks how any::string, which holds 16-bit units, turns into narrow text and back. The platform
 * decides the form: Windows uses code pages, other systems UTF-8, where bytes that are not valid
 * UTF-8 travel as units of their own and return unchanged. Units that neither form can express
 * fall back on letters chosen by their low byte.
 */
#include "any/string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string narrow(const any::string& s) { return s.narrow(); }

TEST(string, empty_and_ascii_are_unchanged_both_ways) {
    EXPECT_EQ(narrow(any::string()), "");
    EXPECT_TRUE(any::string::from_narrow("").empty());
    const any::string ascii(u"Report 1.txt");
    EXPECT_EQ(narrow(ascii), "Report 1.txt");
    EXPECT_EQ(any::string::from_narrow("Report 1.txt"), ascii);
}

TEST(string, trailing_zero_units_are_dropped) {
    EXPECT_EQ(narrow(any::string(std::u16string(u"ab\0\0", 4))), "ab");
    EXPECT_EQ(narrow(any::string(std::u16string(2, u'\0'))), "");
}

TEST(string, narrow_stays_valid_until_the_next_call) {
    any::string s(u"first");
    const char* one = s.narrow();
    any::string copy = s;
    // Narrowing the copy must not disturb the pointer already taken from s, which is read only
    // afterwards.
    EXPECT_STREQ(copy.narrow(), "first");
    EXPECT_STREQ(one, "first");
}

#ifdef _WIN32

TEST(string, a_character_outside_the_ansi_code_page_finds_another_code_page) {
    // Cyrillic De is in some installed code page but not in a Western one.
    std::string n = narrow(any::string(u"\u0414"));
    EXPECT_FALSE(n.empty());
    EXPECT_EQ(n.find('?'), std::string::npos);
}

TEST(string, the_last_resort_keeps_separators_and_the_drive) {
    // A lone surrogate is in no code page; its low byte 0 would end the
    // text, so it takes the alphabet's letter too.
    const std::u16string lone(1, char16_t(0xD800));
    // Low bytes 1 and 0 become B and A and '?' becomes 9, while 0xE9 is kept as it is.
    EXPECT_EQ(narrow(any::string(u"\u0001?\u00E9" + lone)), "B9\xE9" "A");
    // Only the drive's colon survives; the later one becomes 4.
    EXPECT_EQ(narrow(any::string(u"C:\\dir/x:" + lone)), "C:\\dir/x4A");
    EXPECT_EQ(narrow(any::string(u"\\\\host\\" + lone + u"\u0178")), "\\\\host\\Ax");
}

#else

TEST(string, narrow_text_is_utf8) {
    const any::string s(u"\u00E9\u0414\u4E2D\U0001F600");
    const std::string utf8 = "\xC3\xA9\xD0\x94\xE4\xB8\xAD\xF0\x9F\x98\x80";
    EXPECT_EQ(narrow(s), utf8);
    EXPECT_EQ(any::string::from_narrow(utf8), s);
}

TEST(string, bytes_that_are_not_utf8_come_back_unchanged) {
    const char* texts[] = {"caf\xE9", "\xC0\xAF", "\xED\xA0\x80", "\xF0\x9F\x98", "\xFF.txt"};
    for (const char* t : texts) {
        any::string s = any::string::from_narrow(t);
        EXPECT_EQ(narrow(s), t);
        // A stray byte becomes 0xDC00 plus its value, so 0xE9 is held as 0xDCE9.
        for (char16_t u : s.wide()) EXPECT_TRUE(u < 0x80 || (u >= 0xDC80 && u <= 0xDCFF));
    }
}

TEST(string, a_lone_surrogate_goes_through_the_alphabet) {
    EXPECT_EQ(narrow(any::string(std::u16string{u'a', char16_t(0xD800), u'/', char16_t(0xDC01)})), "aA/B");
}

#endif

}  // namespace
