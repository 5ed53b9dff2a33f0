/*
 * Decodes a number from single bits: a unary count, then value bits until that many were set.
 */
#include "stream/number_coder.h"

#include "stream/binary_input.h"

namespace stream {

constinit const bitcount_coder bitcount_code;

std::uint64_t bitcount_coder::read_number(binary_input& in) const {
    std::uint64_t k = 1;
    while (in.read_bit() == 1) ++k;
    // Bits 1 0 give k = 2; then 1 0 1 give value 5, so the result is 4.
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

}  // namespace stream
