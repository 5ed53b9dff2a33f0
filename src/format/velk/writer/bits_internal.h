// The writer's few ways of putting fields onto the element bit stream.
#pragma once

#include <cstdint>
#include <string_view>

#include "stream/bit_output.h"

namespace format::velk::bits {

// One integer of the format's number code.
void number(stream::bit_output& out, std::uint64_t value);
// Zero bits up to the next byte boundary; every whole byte reaches the target.
inline void align(stream::bit_output& out) { out.align(); }
// Eight bits per byte, at whatever bit the stream stands (no alignment).
void bytes(stream::bit_output& out, std::string_view data);
// A fixed-width number, most significant byte first, unaligned.
void big_endian(stream::bit_output& out, std::uint64_t value, int width);
// The format's string: byte count, align, the bytes.
void string(stream::bit_output& out, std::string_view utf8);

}  // namespace format::velk::bits
