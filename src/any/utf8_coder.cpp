/*
 * Converts between UTF-8 bytes and 16-bit code units under two sets of rules. decode reads the
 * archive's form and raises on a malformed sequence; from_utf8 reads system names and turns a byte
 * it cannot place into a lone surrogate, which to_utf8 turns back into that byte. Both readers
 * share four_byte_form and append_pair for characters above U+FFFF, and is_strict_utf8 judges a
 * text by the surrogates from_utf8 leaves. No state is kept between calls.
 */
#include "any/utf8_coder.h"

#include "any/exception.h"

namespace any {

namespace {

[[noreturn]] void fail(const char* what) { throw exception(what, "any::utf8_coder"); }

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// cp must be at least 0x10000, or the subtraction wraps. U+1F600 leaves 0xF600: the upper bits
// 0x3D give 0xD83D, the low ten bits 0x200 give 0xDE00.
void append_pair(std::u16string& units, char32_t cp) {
    units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
    units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
}

// The character of a well-formed four-byte form at bytes[i] (U+10000 to
// U+10FFFF), 0 when there is none.
char32_t four_byte_form(std::string_view bytes, std::size_t i) {
    // Must precede the reads through b, which does no bounds check; i may not exceed the size, or
    // the subtraction wraps.
    if (bytes.size() - i < 4) return 0;
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
    if ((b(0) & 0xF8) != 0xF0 || !continuation(b(1)) || !continuation(b(2)) || !continuation(b(3))) return 0;
    char32_t cp = char32_t(b(0) & 0x07) << 18 | char32_t(b(1) & 0x3F) << 12 | char32_t(b(2) & 0x3F) << 6 |
                  char32_t(b(3) & 0x3F);
    // The lead test lets F0 to F7 through, so the range check is what rejects overlong forms (F0
    // 80 80 80) and values that are too large (F5 and up). It also keeps 0 free to mean "none".
    return cp >= 0x10000 && cp <= 0x10FFFF ? cp : 0;
}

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
            // No minimum is checked, so C0 80 gives unit 0.
            units += static_cast<char16_t>((b0 & 0x1F) << 6 | (b1 & 0x3F));
            break;
        }
        case 14: {
            // i is already past the lead byte, so i + 1 is the index of the third byte.
            if (i + 1 >= size) fail("unexpected end of string");
            auto b1 = static_cast<unsigned char>(bytes[i++]);
            auto b2 = static_cast<unsigned char>(bytes[i++]);
            if (!continuation(b1) || !continuation(b2)) fail("invalid character in a UTF8 trio");
            // Surrogates pass unchecked: ED A0 BD gives 0xD83D, and a pair stored as two trios
            // comes out as two adjacent units.
            units += static_cast<char16_t>((b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F));
            break;
        }
        case 15: {
            // Other writers store a character above U+FFFF in its four-byte
            // form; it becomes its two surrogates, as this writer stores it.
            char32_t cp = four_byte_form(bytes, i - 1);
            if (cp == 0) fail("unexpected character");
            append_pair(units, cp);
            // The lead byte was consumed at the top of the loop; only the other three remain.
            i += 3;
            break;
        }
        default:  // a continuation byte where a character begins
            fail("unexpected character");
        }
    }
    return string(std::move(units));
}

string utf8_coder::from_utf8(std::string_view text) {
    std::u16string units;
    units.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
        const std::size_t left = text.size() - i;
        char32_t cp = 0;
        // The length of the form found; 0 means none, and then cp is ignored even if a branch has
        // set it.
        std::size_t n = 0;
        if (b(0) < 0x80) {
            cp = b(0), n = 1;
        } else if ((b(0) & 0xE0) == 0xC0 && left >= 2 && continuation(b(1))) {
            cp = char32_t(b(0) & 0x1F) << 6 | (b(1) & 0x3F), n = 2;
            // Overlong: C1 81 would give 0x41, which has a one-byte form.
            if (cp < 0x80) n = 0;
        } else if ((b(0) & 0xF0) == 0xE0 && left >= 3 && continuation(b(1)) && continuation(b(2))) {
            cp = char32_t(b(0) & 0x0F) << 12 | char32_t(b(1) & 0x3F) << 6 | (b(2) & 0x3F), n = 3;
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) n = 0;
        } else if ((cp = four_byte_form(text, i)) != 0) {
            n = 4;
        }
        if (n == 0) {
            // Only bytes from 0x80 up get here, so the unit lies in U+DC80 to U+DCFF. Just one
            // byte is consumed, and the next is tried as a new beginning: C3 28 gives U+DCC3 and
            // then "(".
            units += static_cast<char16_t>(0xDC00 | b(0));
            ++i;
        } else {
            if (cp >= 0x10000)
                append_pair(units, cp);
            else
                units += static_cast<char16_t>(cp);
            i += n;
        }
    }
    return string(std::move(units));
}

std::string utf8_coder::to_utf8(const string& text) {
    const std::u16string& w = text.wide();
    std::string out;
    // At most three bytes a unit (a pair's four bytes stand for two): one
    // allocation, so a passphrase leaves no copy behind in a buffer given up.
    out.reserve(w.size() * 3);
    for (std::size_t i = 0; i < w.size(); ++i) {
        char32_t cp = w[i];
        // Pairs are matched before single low surrogates; otherwise a low half in U+DC80 to U+DCFF
        // would be written as a raw byte.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC80 && cp <= 0xDCFF) {
            out += static_cast<char>(cp & 0xFF);
            continue;
        }
        // A lone surrogate outside U+DC80 to U+DCFF also ends here and takes three bytes: U+D800
        // becomes ED A0 80.
        append(cp, out);
    }
    return out;
}

bool utf8_coder::is_strict_utf8(std::string_view text) {
    // Held by value, because wide() refers into a temporary string that ends with this statement.
    const std::u16string units = from_utf8(text).wide();
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            ++i;  // a pair: from_utf8 makes one only of a valid four-byte form
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;  // a byte that began no valid form
        }
    }
    return true;
}

// The limit of U+10FFFF is the caller's to keep, and surrogates are not refused. U+20AC takes the
// third branch: 0xE0 | 2, 0x80 | 2, 0x80 | 0x2C, that is E2 82 AC.
void utf8_coder::append(char32_t cp, std::string& out) {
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

}  // namespace any
