// The characters that a file name may hold, and the last resort of
// any::string::narrow for a code unit that no code page holds.
#pragma once

namespace any::detail {

inline bool file_name_may_hold(char16_t unit) {
    if (unit < 0x20) return false;
    switch (unit) {
    case u'"': case u'*': case u'/': case u':': case u'<':
    case u'>': case u'?': case u'\\': case u'|':
        return false;
    default:
        return true;
    }
}

inline char alphabet_byte(char16_t unit) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ+-abcdefghijklmnopqrstuvwxyz0123456789";
    return alphabet[unit % 64];
}

// A unit that a file name may hold gives its low byte; any other one, and
// one whose low byte is zero (which would end the text), a character of
// the alphabet.
inline char fallback_byte(char16_t unit) {
    return file_name_may_hold(unit) && (unit & 0xFF) != 0 ? static_cast<char>(unit & 0xFF) : alphabet_byte(unit);
}

}  // namespace any::detail
