// Branch converters: executable code compresses better when the targets of
// its calls and branches are absolute addresses, because a target that is
// called from many places then repeats. Encoding turns relative targets into
// absolute ones before compression; decoding turns them back.
//
// At the core each converter is a function over (state, buffer, size); the
// classes here carry the state for the streams that run them.
#pragma once

#include <cstdint>

namespace algorithm {

struct branch_state {
    bool encoding = false;
    // Stream position of the next buffer handed to the converter.
    std::uint32_t pos = 0;
    // Position of the last x86 opcode byte 0xE8 or 0xE9.
    std::uint32_t prev_pos = 0;
    // x86 only: which of the last bytes looked like opcodes.
    std::uint32_t prev_mask = 0;
};

class branch_converter {
public:
    virtual ~branch_converter() = default;

    // Converts in place the bytes of `buffer` that can be decided and returns
    // their number (0 when size is at most lookahead()); the bytes after them
    // must be handed in again, at the front of the next buffer. Decisions do
    // not depend on how the stream is cut into buffers, except that the last
    // lookahead() bytes of a stream are never converted.
    virtual std::uint32_t convert(std::uint8_t* buffer, std::uint32_t size) = 0;
    // How many bytes past a candidate the converter must see: 5 (x86), 3 (PowerPC).
    virtual std::uint32_t lookahead() const = 0;

    branch_state state;

protected:
    branch_converter(bool encoding, std::uint32_t prev_pos) {
        state.encoding = encoding;
        state.prev_pos = prev_pos;
    }
};

}  // namespace algorithm
