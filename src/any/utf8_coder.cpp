#include "any/utf8_coder.h"

#include "any/exception.h"

namespace any {

namespace {

[[noreturn]] void fail(const char* what) { throw exception(what, "any::utf8_coder"); }

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

string utf8_coder::decode(const std::string& bytes) {
    std::u16string units;
    units.reserve(bytes.size());  // every character takes at least one byte
    const std::size_t size = bytes.size();
    for (std::size_t i = 0; i < size;) {
        auto b0 = static_cast<unsigned char>(bytes[i++]);
        switch (b0 >> 4) {
        case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7:
            units += static_cast<char16_t>(b0);
            break;
        case 12: case 13: {
            if (i >= size) fail("unexpected end of string");
            auto b1 = static_cast<unsigned char>(bytes[i++]);
            if (!continuation(b1)) fail("invalid character in a UTF8 pair");
            units += static_cast<char16_t>((b0 & 0x1F) << 6 | (b1 & 0x3F));
            break;
        }
        case 14: {
            if (i + 1 >= size) fail("unexpected end of string");
            auto b1 = static_cast<unsigned char>(bytes[i++]);
            auto b2 = static_cast<unsigned char>(bytes[i++]);
            if (!continuation(b1) || !continuation(b2)) fail("invalid character in a UTF8 trio");
            units += static_cast<char16_t>((b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F));
            break;
        }
        default:  // a continuation byte, or a four-byte or longer form
            fail("unexpected character");
        }
    }
    return string(std::move(units));
}

std::string utf8_coder::encode(const string& text) {
    std::string bytes;
    bytes.reserve(text.length());
    for (char16_t unit : text.wide()) {
        unsigned c = unit;
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if (c < 0x800) {
            bytes += static_cast<char>(0xC0 | c >> 6);
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            bytes += static_cast<char>(0xE0 | c >> 12);
            bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return bytes;
}

}  // namespace any
