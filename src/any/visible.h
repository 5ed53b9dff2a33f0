// Text for a terminal from text that came from outside (names from an
// archive, paths, system messages): control characters never reach the
// terminal raw, where a carriage return or an escape sequence could rewrite
// what is shown and a line feed could forge a line.
#pragma once

#include <string>
#include <string_view>

namespace any {

// The UTF-8 text with C0 controls, DEL and C1 controls (U+0080 to U+009F)
// escaped as \n, \r, \t, \xHH (\x7f) and \u00HH. Everything else stays as
// it is: other characters beyond ASCII, and the backslash, which separates
// the components of every Windows path shown.
inline std::string visible(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            const auto d = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out += digits[d >> 4];
            out += digits[d & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace any
