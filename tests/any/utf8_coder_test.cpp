// UTF-8 of the archive to and from any::string.
#include "any/utf8_coder.h"

#include <gtest/gtest.h>

#include "any/exception.h"

namespace {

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
    };
    for (const decode_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(any::utf8_coder::decode(c.bytes).wide(), c.units);
    }
}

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
        {"\xF0\x9F\x98\x80", "unexpected character"},
        {"\xFF", "unexpected character"},
    };
    for (const error_case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            any::utf8_coder::decode(c.bytes);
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
    for (std::uint32_t u = 0; u <= 0xFFFF; ++u) all += static_cast<char16_t>(u);
    std::string bytes = any::utf8_coder::encode(any::string(all));
    EXPECT_EQ(bytes.size(), 0x80 + 2 * (0x800 - 0x80) + 3 * (0x10000 - 0x800));
    EXPECT_EQ(any::utf8_coder::decode(bytes).wide(), all);
}

}  // namespace
