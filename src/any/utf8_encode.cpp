// The modified UTF-8 writer, apart from the readers: a program that only
// reads links none of it.
#include "any/utf8_coder.h"

#include <string>

namespace any {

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
