/*
 * Converts between integers and big-endian fields by shifting, so the host's byte order does not
 * matter. Readers fetch byte by byte, while writers build the field in a local array and pass it
 * on in one write.
 */
#include "stream/big_endian.h"

namespace stream {

big_endian_input::~big_endian_input() = default;

namespace {

// The first of `count` bytes most significant; a missing byte is -1.
std::uint32_t read_be(input& in, int count) {
    std::uint32_t value = 0;
    // For two bytes 0x12 and 0x34 this gives 0x12 << 8 | 0x34 = 0x1234; with the second missing,
    // all 32 bits are set and read_u16 returns 0xFFFF.
    for (int i = count - 1; i >= 0; --i) value |= static_cast<std::uint32_t>(in.get()) << (8 * i);
    return value;
}

}  // namespace

std::uint8_t big_endian_input::read_u8() { return static_cast<std::uint8_t>(get()); }

std::uint16_t big_endian_input::read_u16() { return static_cast<std::uint16_t>(read_be(*this, 2)); }

std::uint32_t big_endian_input::read_u24() { return read_be(*this, 3); }

std::uint32_t big_endian_input::read_u32() { return read_be(*this, 4); }

std::uint64_t big_endian_input::read_u64() {
    // Read in its own statement, since the operands of | have no fixed order of evaluation.
    std::uint64_t high = read_be(*this, 4);
    return high << 32 | read_be(*this, 4);
}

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
