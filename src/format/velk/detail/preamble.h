// The archive's first bytes: the signature, a kind byte, and for kind "?"
// a line naming a text encoding. The encoding is recorded only; the element
// stream that follows is always read as binary.
#pragma once

#include <array>
#include <cstdint>

#include "format/velk/constants.h"

namespace stream {
class input;
}

namespace format::velk {

class preamble {
public:
    // The signature is "Velmora" and the kind is "!" or "?".
    bool valid() const;
    // Reads from the archive's plain byte stream. With `strict`, an invalid
    // preamble raises "invalid preamble" before any encoding line is read.
    void read(stream::input& input, bool strict);

    std::int32_t encoding = encoding::none;
    // Zero until read, so a short read can never spell the signature.
    std::array<std::uint8_t, 7> signature{};
    std::uint8_t kind = binary_kind;
};

}  // namespace format::velk
