/*
 * Writes integers in the shared bitcount code and other fields as plain bits, with strings
 * composed from the smaller helpers.
 */
#include "format/velk/writer/bits_internal.h"

#include "stream/number_coder.h"

namespace format::velk::bits {

void number(stream::bit_output& out, std::uint64_t value) {
    stream::bitcount_code.write_number(value, out);
}

void bytes(stream::bit_output& out, std::string_view data) {
    if (!data.empty()) out.write(data.data(), static_cast<std::uint32_t>(data.size()));
}

// Bits above the width are dropped: 0x11234 at width 2 gives 0x12, then 0x34.
void big_endian(stream::bit_output& out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) out.write_bits(static_cast<std::uint32_t>(value >> (8 * i)) & 0xFF, 8);
}

void string(stream::bit_output& out, std::string_view utf8) {
    number(out, utf8.size());
    align(out);
    bytes(out, utf8);
}

}  // namespace format::velk::bits
