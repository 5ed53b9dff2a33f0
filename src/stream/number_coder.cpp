#include "stream/number_coder.h"

#include <bit>

#include "stream/binary_input.h"
#include "stream/bit_output.h"

namespace stream {

constinit const bitcount_coder bitcount_code;

std::uint64_t bitcount_coder::read_number(binary_input& in) const {
    std::uint64_t k = 1;
    while (in.read_bit() == 1) ++k;
    std::uint64_t value = 0;
    std::uint64_t mask = 1;
    while (k > 0) {
        if (in.read_bit() != 0) {  // -1 at the end counts as set
            value |= mask;
            --k;
        }
        mask <<= 1;
    }
    return value - 1;
}

void bitcount_coder::write_number(std::uint64_t number, bit_output& out) const {
    std::uint64_t w = number + 1;
    if (w == 0) {
        // w is 2^64: one set bit, 64 zero bits below it.
        out.write_bit(0);
        for (int i = 0; i < 64; ++i) out.write_bit(0);
        out.write_bit(1);
        return;
    }
    int k = std::popcount(w);
    for (int i = 1; i < k; ++i) out.write_bit(1);
    out.write_bit(0);
    for (std::uint64_t mask = 1; k >= 1; mask <<= 1) {
        if (w & mask) {
            out.write_bit(1);
            --k;
        } else {
            out.write_bit(0);
        }
    }
}

}  // namespace stream
