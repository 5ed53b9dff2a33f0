// The encoding steps of method 0's model (the rest is in model.h), for the
// compressor's units only: what links the decoder alone carries none of it.
#pragma once

#include <cstdint>

#include "algorithm/kolvane/detail/model.h"
#include "algorithm/detail/range_encoder.h"

namespace algorithm::kolvane {

inline bool model::encode(range_encoder& rc, int symbol) {
    const bool binary = num_stats(min_context_) == 1;
    if (binary)
        encode_binary(symbol);
    else
        encode_multi(symbol);
    // The next reads are issued before the division of the range.
    prefetch_after_first();
    if (binary)
        rc.encode_shift(low_count_, high_count_, 14);
    else
        rc.encode(low_count_, high_count_, scale_);
    while (found_state_ == nullptr) {
        rc.normalize();
        if (!escape_to_suffix()) return false;
        encode_masked(rc, symbol);
    }
    next_context();
    rc.normalize();
    return true;
}

inline void model::encode_binary(int symbol) {
    byte* rs = one_state(min_context_);
    std::uint16_t& cell = binary_cell(min_context_, rs);
    if (rs[0] == symbol)
        binary_hit(rs, cell);
    else
        binary_miss(rs, cell);
}

inline void model::encode_multi(int symbol) {
    __builtin_prefetch(base_ + suffix_ref(min_context_));
    byte* p = stats(min_context_);
    scale_ = total_freq(min_context_);
    std::uint32_t hi = p[1];
    if (p[0] == symbol) {
        multi_first(p, hi);
    } else {
        prev_success_ = 0;
        std::uint32_t n = num_stats(min_context_) - 1;
        for (; n > 0; --n) {
            p += state_size;
            if (p[0] == symbol) break;
            hi += p[1];
        }
        if (n > 0) {
            low_count_ = hi;
            high_count_ = hi + p[1];
            multi_next(p);
        } else {
            multi_escape(hi);
        }
    }
}

}  // namespace algorithm::kolvane
