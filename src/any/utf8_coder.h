// UTF-8 text of the archive to and from the system's Unicode string.
//
// The archive stores each 16-bit code unit in its one-, two- or three-byte
// form, so a character above U+FFFF is stored as its two surrogates, three
// bytes each. Decoding checks the form of each sequence and nothing else:
// overlong forms and lone surrogates give the value the formula yields, so
// every code unit, surrogates included, survives an encode and decode
// unchanged. The four-byte form that other writers store is read too, as
// the character's two surrogates.
#pragma once

#include <string>
#include <string_view>

#include "any/string.h"

namespace any {

class utf8_coder {
public:
    // Raises any::exception (where "any::utf8_coder"): "unexpected end of
    // string", "unexpected character" (also a four-byte form that is cut
    // short, malformed or beyond U+10FFFF), "invalid character in a UTF8
    // pair", "invalid character in a UTF8 trio". A zero byte is an ordinary
    // character.
    static string decode(const std::string& bytes);
    // Each code unit in the shortest of the three forms.
    static std::string encode(const string& text);

    // Standard UTF-8 as systems write names (four-byte forms for characters
    // above U+FFFF) to code units. A byte that begins no valid sequence
    // (surrogates and overlong forms are not valid) becomes the lone
    // surrogate U+DC00 + byte, so that a name of any bytes survives: the
    // system's narrow conversion gives those bytes back. Never raises.
    static string from_utf8(std::string_view text);
    // The reverse of from_utf8: a surrogate pair in the four-byte form, a
    // lone U+DC80..U+DCFF as the byte it stands for, any other lone
    // surrogate in the three-byte form. Never raises.
    static std::string to_utf8(const string& text);
    // Whether `text` is standard UTF-8 throughout: no overlong or cut-short
    // form, no surrogate, nothing above U+10FFFF (what from_utf8 would turn
    // into lone surrogates).
    static bool is_strict_utf8(std::string_view text);
    // One code point (up to U+10FFFF) in the shortest standard form.
    static void append(char32_t code_point, std::string& out);
};

}  // namespace any
