/*
 * Copies and moves the string, and renders its code units as UTF-8 for messages straight from
 * wide(), so narrow() is not involved.
 */
#include "any/string.h"

#include "any/utf8_coder.h"

namespace any {

// Leaves narrow_ empty in the copy; narrow() rebuilds it from text_ on each call.
string::string(const string& other) : text_(other.text_) {}

string::string(string&&) noexcept = default;

std::string message_text(const string& text) {
    static constexpr char digits[] = "0123456789abcdef";
    const std::u16string& w = text.wide();
    std::string out;
    out.reserve(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
        char32_t cp = w[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC80 && cp <= 0xDCFF) {
            // Tested before the general surrogate range, which would swallow it: U+DCE9 gives
            // "\xe9".
            out += "\\x";
            out += digits[(cp >> 4) & 15];
            out += digits[cp & 15];
            continue;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        utf8_coder::append(cp, out);
    }
    return out;
}

}  // namespace any
