// What the model's decoding unit (model.cpp) and its encoding unit
// (model_encoder.cpp) share: the steps of the masked contexts, inlined into
// both.
#pragma once

#include <array>
#include <cstdint>

#include "algorithm/kolvane/detail/model.h"

namespace algorithm::kolvane {

// Row of the escape cells by the number of unmasked symbols.
inline constexpr std::array<std::uint8_t, 257> see_row = [] {
    std::array<std::uint8_t, 257> t{};
    unsigned d = 0;
    t[d++] = 0;
    t[d++] = 0;
    for (; d <= 4; ++d) t[d] = static_cast<std::uint8_t>(d - 1);
    unsigned v = 4;
    for (; d <= 12; ++v)
        for (int k = 0; k < 2; ++k) t[d++] = static_cast<std::uint8_t>(v);
    for (; d <= 44; ++v)
        for (int k = 0; k < 4; ++k) t[d++] = static_cast<std::uint8_t>(v);
    for (; d <= 252; ++v)
        for (int k = 0; k < 8; ++k) t[d++] = static_cast<std::uint8_t>(v);
    for (; d <= 256; ++d) t[d] = static_cast<std::uint8_t>(v);
    return t;
}();

static_assert(see_row[4] == 3 && see_row[5] == 4 && see_row[12] == 7 && see_row[13] == 8 && see_row[44] == 15 &&
              see_row[45] == 16 && see_row[252] == 41 && see_row[253] == 42 && see_row[256] == 42);

inline see_cell* model::escape_cell(std::uint32_t d) {
    byte* c = min_context_;
    std::uint32_t ns = num_stats(c);
    if (ns == 256) {
        scale_ = 1;
        return &dummy_;
    }
    std::int32_t sns = static_cast<std::int32_t>(ns);
    std::int32_t sd = static_cast<std::int32_t>(d);
    unsigned k = 4 * (static_cast<std::int32_t>(num_masked_) > sd) +
                 2 * (static_cast<std::int32_t>(total_freq(c)) < 11 * sns) +
                 (sd < static_cast<std::int32_t>(num_stats(suffix(c))) - sns);
    see_cell* cell = &see_[see_row[d & 0xFF]][k];
    scale_ = cell->mean();
    return cell;
}

inline void model::masked_found(byte* p, see_cell* cell) {
    cell->update();
    found_state_ = p;
    p[1] = static_cast<byte>(p[1] + 4);
    add_total_freq(min_context_, 4);
    if (min_context_ == root_) index_root_state(p);
    if (p[1] > max_freq) rescale();
}

inline void model::masked_escape(see_cell* cell, std::uint32_t hi) {
    low_count_ = hi;
    high_count_ = scale_;
    const std::uint32_t ns = num_stats(min_context_);
    cell->sum = static_cast<std::uint16_t>(cell->sum + scale_);
    num_masked_ = ns;
}

// The unmasked states are summed without branching on the mask: which
// states are masked is as good as random.
inline std::uint32_t model::unmasked_sum(const byte* p, std::uint32_t n) const {
    std::uint32_t a = 0, b = 0;
    for (; n >= 4; n -= 4, p += 4 * state_size) {
        a += masked_freq8(p) + masked_freq8(p + 2 * state_size);
        b += masked_freq8(p + state_size) + masked_freq8(p + 3 * state_size);
    }
    // The last up to three states without branches: the states read past
    // the context belong to other records or to the allocator's tail, and
    // count for nothing.
    a += masked_freq8(p) & (0u - (n > 0 ? 1u : 0u));
    b += masked_freq8(p + state_size) & (0u - (n > 1 ? 1u : 0u));
    a += masked_freq8(p + 2 * state_size) & (0u - (n > 2 ? 1u : 0u));
    return (a + b) >> 8;
}

}  // namespace algorithm::kolvane
