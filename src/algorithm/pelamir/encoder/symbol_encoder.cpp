/*
 * Codes each value in up to three decisions: 0, 1 or more, then a group, then the place inside
 * that group. Each decision is coded with the model's counts as they stand and only then updates
 * them, so that a decoder can follow. The model carries over between calls, while the coder is
 * started and flushed in each.
 */
#include "algorithm/pelamir/detail/symbol_encoder.h"

#include <algorithm>
#include <bit>

namespace algorithm::pelamir {

void symbol_encoder::encode(const std::uint8_t* values, std::uint32_t n) {
    coder_.init();
    const unsigned last_group = model_.group_count() - 1;
    for (std::uint32_t k = 0; k < n; ++k) {
        const unsigned value = values[k];
        const unsigned v = std::min(value, 2u);
        const first_ranking first = model_.rank_first();
        coder_.normalize();
        // The edges run down from the total, edge[0], to 0, with one interval per rank.
        if (first.symbol[0] == v) {
            coder_.encode(first.edge[1], first.edge[0], first.edge[0]);
        } else if (first.symbol[1] == v) {
            coder_.encode(first.edge[2], first.edge[1], first.edge[0]);
        } else {
            coder_.encode(0, first.edge[2], first.edge[0]);
        }
        model_.update_first(v, first.edge[0]);
        if (v < 2) continue;

        // Group g holds 2^g + 1 to 2^(g + 1), the last one up to the span's end.
        const unsigned group =
            value == 2 ? 0 : std::min<unsigned>(std::bit_width(value - 1) - 1, last_group);
        ranked_table<symbol_model::groups>& second = model_.second();
        const unsigned r2 = second.rank(group);
        coder_.normalize();
        coder_.encode(second.low(r2), second.high(r2), second.total());
        model_.update_second(r2);
        if (group == 0) continue;

        ranked_table<256>& third = model_.third(group);
        // With three groups or more, 7 gives bit_width(6) - 1 = 2, the group from 5, and entry 7 -
        // 4 - 1 = 2.
        const unsigned r3 = third.rank(value - (1u << group) - 1);
        coder_.normalize();
        coder_.encode(third.low(r3), third.high(r3), third.total());
        model_.update_third(group, r3);
    }
    // The decoder normalizes before each value, never after the last.
    coder_.flush();
}

}  // namespace algorithm::pelamir
