// Narrow system text is UTF-8 here. Bytes that are not UTF-8 (a name made
// by another program) come in as the lone surrogates U+DC80 to U+DCFF and
// go out as the same bytes, so such a name still reaches the same file.
#include <cstdint>

#include "any/string.h"
#include "any/string_fallback.h"

namespace any {

namespace {

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one UTF-8 sequence at text[i]; 0 when it is not a valid one.
std::size_t decode(const std::string& text, std::size_t i, char32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const std::size_t left = text.size() - i;
    unsigned char lead = b(0);
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    std::size_t n;
    char32_t min;
    if ((lead & 0xE0) == 0xC0) {
        n = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        n = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (left < n) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if (!continuation(b(k))) return 0;
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

string string::from_narrow(const std::string& text) {
    std::u16string units;
    units.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        std::size_t n = decode(text, i, cp);
        if (n == 0) {
            units += static_cast<char16_t>(0xDC00 | static_cast<unsigned char>(text[i]));
            ++i;
        } else if (cp >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            i += n;
        } else {
            units += static_cast<char16_t>(cp);
            i += n;
        }
    }
    return string(std::move(units));
}

const char* string::narrow() const {
    narrow_.clear();
    std::size_t n = text_.size();
    while (n > 0 && text_[n - 1] == 0) --n;
    for (std::size_t i = 0; i < n; ++i) {
        char16_t u = text_[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && text_[i + 1] >= 0xDC00 && text_[i + 1] <= 0xDFFF) {
            encode(0x10000 + ((char32_t(u) - 0xD800) << 10) + (text_[i + 1] - 0xDC00), narrow_);
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            narrow_ += static_cast<char>(u & 0xFF);
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            narrow_ += detail::alphabet_byte(u);
        } else {
            encode(u, narrow_);
        }
    }
    return narrow_.c_str();
}

}  // namespace any
