// Codes a block's values with the range encoder and the three-level model:
// the exact inverse of symbol_decoder.
#pragma once

#include <cstdint>

#include "algorithm/pelamir/detail/model.h"
#include "algorithm/detail/range_encoder.h"

namespace algorithm::pelamir {

class symbol_encoder {
public:
    // `span` is the block's m: every value must lie in 0 to m + 2, and m
    // must not be 1 (that leaves the value 3 without a group).
    symbol_encoder(range_encoder& coder, std::uint8_t span) : coder_(coder), model_(span) {}

    // Codes n values and flushes the coder, so that the decoder reads
    // exactly the bytes written.
    void encode(const std::uint8_t* values, std::uint32_t n);

private:
    range_encoder& coder_;
    symbol_model model_;
};

}  // namespace algorithm::pelamir
