// UTF-8 of the archive to and from any::string.
#include "any/utf8_coder.h"

#include <gtest/gtest.h>

#include "any/exception.h"

namespace {

// Decoding is lenient towards the archive's own form: the overlong zero and a lone encoded
// surrogate are accepted. E2 82 AC gives 0x2000 + 0x80 + 0x2C = 0x20AC. A four-byte form becomes
// two units: U+1F600 less 0x10000 is 0xF600, whose upper and lower ten bits give D83D and DE00.
TEST(utf8_coder, decodes_the_three_forms) {
    struct decode_case {
        const char* name;
        std::string bytes;
        std::u16string units;
    };
    const decode_case cases[] = {
        {"empty", "", u""},
        {"one, two and three bytes", "\x41\xC3\xA9\xE2\x82\xAC", u"\u0041\u00E9\u20AC"},
        {"zero byte inside", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"overlong zero", "\xC0\x80", std::u16string(1, u'\0')},
        {"lone surrogate", "\xED\xA0\x80", std::u16string(1, char16_t{0xD800})},
        {"highest", "\xEF\xBF\xBF", std::u16string(1, char16_t{0xFFFF})},
        // Four-byte forms, as other writers store them: the two surrogates.
        {"emoji", "a\xF0\x9F\x98\x80" "b", u"a\U0001F600b"},
        {"lowest above the plane", "\xF0\x90\x80\x80", u"\U00010000"},
        {"ideograph", "\xF0\xA0\x80\x80", u"\U00020000"},
        {"private use, plane 15", "\xF3\xB0\x80\x80", u"\U000F0000"},
        {"highest character", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const decode_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(any::utf8_coder::decode(c.bytes).wide(), c.units);
    }
}

// Two- and three-byte forms tell a missing byte from a wrong one, but any fault in a four-byte
// form is reported as an unexpected character. F0 8F BF BF would be 0xFFFF, which fits three
// bytes, and F4 90 80 80 would be 0x110000, one past the last character.
TEST(utf8_coder, refuses_malformed_text) {
    struct error_case {
        std::string bytes;
        const char* what;
    };
    const error_case cases[] = {
        {"a\xC3", "unexpected end of string"},
        {"\xE2\x82", "unexpected end of string"},
        {"\xE2", "unexpected end of string"},
        {"\xC3\x41", "invalid character in a UTF8 pair"},
        {"\xE2\x41\x82", "invalid character in a UTF8 trio"},
        {"\xE2\x82\x41", "invalid character in a UTF8 trio"},
        {"\x80", "unexpected character"},
        {"ab\xBF", "unexpected character"},
        {"\xFF", "unexpected character"},
        // A four-byte form that is cut short, malformed, overlong or beyond
        // the last character.
        {"\xF0\x9F\x98", "unexpected character"},
        {"\xF0\x9F\x41\x80", "unexpected character"},
        {"\xF0\x8F\xBF\xBF", "unexpected character"},
        {"\xF4\x90\x80\x80", "unexpected character"},
        {"\xF8\x88\x80\x80\x80", "unexpected character"},
    };
    for (const error_case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            any::utf8_coder::decode(c.bytes);
            // Reached only when decode returns normally, so text that is wrongly accepted fails
            // the test too.
            ADD_FAILURE() << "no exception";
        } catch (const any::exception& e) {
            EXPECT_EQ(e.where(), "any::utf8_coder");
            EXPECT_EQ(e.what(), c.what);
        }
    }
}

TEST(utf8_coder, encodes_every_code_unit_and_decodes_it_back) {
    EXPECT_EQ(any::utf8_coder::encode(any::string(u"\u0041\u00E9\u20AC")), "\x41\xC3\xA9\xE2\x82\xAC");
    std::u16string all;
    // The counter is wider than a unit, because a 16-bit one would wrap after 0xFFFF and never end
    // the loop. Zero comes first, since any::string drops zeros at the end. DBFF and DC00 fall
    // side by side and form a pair.
    for (std::uint32_t u = 0; u <= 0xFFFF; ++u) all += static_cast<char16_t>(u);
    std::string bytes = any::utf8_coder::encode(any::string(all));
    // 128 units take one byte, 1920 take two and 63488 take three, 194432 in all. The total holds
    // only if zero is a single byte and surrogates, even paired ones, take three bytes each.
    EXPECT_EQ(bytes.size(), 0x80 + 2 * (0x800 - 0x80) + 3 * (0x10000 - 0x800));
    EXPECT_EQ(any::utf8_coder::decode(bytes).wide(), all);
}

// System names (standard UTF-8, or any bytes) in the archive's form: what
// encode gives decodes to the same units, and no four-byte form is left.
TEST(utf8_coder, system_text_takes_the_archives_form) {
    struct system_case {
        const char* name;
        std::string utf8;
        std::u16string units;
    };
    const system_case cases[] = {
        {"plain and two-byte", "caf\xC3\xA9", u"caf\u00E9"},
        {"basic plane", "\xE4\xB8\xAD\xEF\xBF\xBD", u"\u4E2D\uFFFD"},
        {"emoji", "\xF0\x9F\x98\x80.txt", u"\U0001F600.txt"},
        {"ideograph", "\xF0\xA0\x80\x80", u"\U00020000"},
        {"private use, planes 15 and 16", "\xF3\xB0\x80\x80\xF4\x8F\xBF\xBD", u"\U000F0000\U0010FFFD"},
        // Bytes that are no UTF-8 become U+DC00 + byte, one by one.
        {"latin-1 byte", "caf\xE9", u"caf\xDCE9"},
        {"encoded surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
        {"overlong", "\xC0\xAF", u"\xDCC0\xDCAF"},
        {"cut-short four-byte form", "\xF0\x9F\x98", u"\xDCF0\xDC9F\xDC98"},
        {"beyond the last character", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
    };
    for (const system_case& c : cases) {
        SCOPED_TRACE(c.name);
        const any::string text = any::utf8_coder::from_utf8(c.utf8);
        EXPECT_EQ(text.wide(), c.units);
        const std::string stored = any::utf8_coder::encode(text);
        // A lead byte of F0 or more would start a four-byte form. The emoji is stored as its two
        // surrogates, ED A0 BD ED B8 80, and the stray byte E9 as ED B3 A9. The cast matters where
        // char is signed: bytes from 0x80 up would be negative and pass unnoticed.
        for (char b : stored) EXPECT_LT(static_cast<unsigned char>(b), 0xF0);
        EXPECT_EQ(any::utf8_coder::decode(stored), text);
        // And back to the system's bytes, exactly as they were.
        EXPECT_EQ(any::utf8_coder::to_utf8(text), c.utf8);
    }
}

// Stricter than decode, which accepts ED A0 80 as the unit D800; here the same bytes are refused.
// The empty text counts as valid, and so does F4 8F BF BD, which is U+10FFFD.
TEST(utf8_coder, strict_utf8_refuses_what_is_no_standard_form) {
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {"plain caf\xC3\xA9", true},
        {"\xF0\x9F\x98\x80 and \xF4\x8F\xBF\xBD", true},
        {"caf\xE9", false},                  // a Latin-1 byte
        {"\xC0\xAF", false},                  // overlong
        {"\xED\xA0\x80", false},             // an encoded surrogate
        {"\xF0\x9F\x98", false},             // cut short
        {"\xF4\x90\x80\x80", false},         // beyond U+10FFFF
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(any::utf8_coder::is_strict_utf8(text), valid) << text;
}

}  // namespace
