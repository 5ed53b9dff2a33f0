// Recovers a block's coded values with the range decoder and the
// three-level model; made afresh for every block. The values may be taken
// in several calls, so that a caller can stop a block whose coded bytes run
// out.
#pragma once

#include <cstdint>

#include "algorithm/pelamir/detail/model.h"
#include "algorithm/pelamir/detail/transform.h"
#include "algorithm/range_decoder.h"

namespace algorithm::pelamir {

class symbol_decoder {
public:
    // `coder` reads the block's coded bytes; `span` is the block's m.
    // Starts the range decoder.
    symbol_decoder(range_decoder& coder, std::uint8_t span);

    // Decodes the next n values into `out`, each taken modulo 256. Damaged
    // data gives wrong values, never a fault.
    void decode(std::uint8_t* out, std::uint32_t n);
    // The same, each value then undone by the move-to-front variant (as
    // move_to_front_decode would): `out` gets the sorted rotations' last
    // column. One pass instead of two.
    void decode_column(std::uint8_t* out, std::uint32_t n);

private:
    void run(std::uint8_t* out, std::uint32_t n, bool to_front);

    range_decoder& coder_;
    symbol_model model_;
    recency_list column_;  // the move-to-front state of decode_column
};

}  // namespace algorithm::pelamir
