// The archive's integer code.
//
// A number v is coded through w = v + 1: first the count k of set bits of
// w in unary (k - 1 one-bits, then a zero-bit), then the bits of w from bit
// 0 up to and including its highest set bit. 0 takes 2 bits, and so does
// every small number whose w has a single set bit (index + 2 bits).
#pragma once

#include <cstdint>

namespace stream {

class binary_input;
class bit_output;

// No virtual interface: write_number is defined with bit_output, so that a
// reader links none of the writing side.
class bitcount_coder {
public:
    constexpr bitcount_coder() = default;

    // At the end of the input the unary prefix ends and every missing value
    // bit reads as set, so the result is 0. Set bits beyond bit 63 of w are
    // read and dropped.
    std::uint64_t read_number(binary_input& in) const;
    // The exact inverse of read_number, all 2^64 numbers included (the
    // largest is coded with w = 2^64).
    void write_number(std::uint64_t number, bit_output& out) const;
};

// The one coder through which every integer of the archive passes; it has no
// state, so sharing it is safe.
extern const bitcount_coder bitcount_code;

}  // namespace stream
