// The writers, apart from the reader: a program that only reads links none
// of them.
#include "stream/big_endian.h"

namespace stream {

namespace {

void write_be(output& out, std::uint64_t value, int count) {
    std::uint8_t bytes[8];
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * (count - 1 - i)));
    out.write(bytes, static_cast<std::uint32_t>(count));
}

}  // namespace

void write_u16(output& out, std::uint16_t value) { write_be(out, value, 2); }
void write_u24(output& out, std::uint32_t value) { write_be(out, value, 3); }
void write_u32(output& out, std::uint32_t value) { write_be(out, value, 4); }
void write_u64(output& out, std::uint64_t value) { write_be(out, value, 8); }

}  // namespace stream
