// UTF-8 text of the archive to and from the system's Unicode string.
//
// Only the one-, two- and three-byte forms are known, that is the 16-bit
// code units U+0000 to U+FFFF. Decoding checks the form of each sequence
// and nothing else: overlong forms and lone surrogates give the value the
// formula yields, so every code unit, surrogates included, survives an
// encode and decode unchanged.
#pragma once

#include <string>

#include "any/string.h"

namespace any {

class utf8_coder {
public:
    // Raises any::exception (where "any::utf8_coder"): "unexpected end of
    // string", "unexpected character", "invalid character in a UTF8 pair",
    // "invalid character in a UTF8 trio". A zero byte is an ordinary
    // character.
    static string decode(const std::string& bytes);
    // Each code unit in the shortest of the three forms.
    static std::string encode(const string& text);
};

}  // namespace any
