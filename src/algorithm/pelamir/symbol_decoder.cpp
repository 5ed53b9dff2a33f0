#include "algorithm/pelamir/symbol_decoder.h"

namespace algorithm::pelamir {

void symbol_decoder::decode(std::uint8_t* out, std::uint32_t n) {
    coder_.init();
    for (std::uint32_t k = 0; k < n; ++k) {
        const first_ranking first = model_.rank_first();
        coder_.normalize();
        const std::uint32_t count = coder_.get_freq(first.edge[0]);
        const unsigned r = count >= first.edge[1] ? 1 : count >= first.edge[2] ? 2 : 3;
        coder_.decode(first.edge[r], first.edge[r - 1]);
        const unsigned v = first.symbol[r - 1];
        model_.update_first(v, first.edge[0]);
        if (v < 2) {
            out[k] = static_cast<std::uint8_t>(v);
            continue;
        }

        // Even with a single group this decision is coded: it narrows the range.
        ranked_table<symbol_model::groups>& second = model_.second();
        coder_.normalize();
        const unsigned r2 = second.find(coder_.get_freq(second.total()));
        coder_.decode(second.low(r2), second.high(r2));
        const unsigned group = second.symbol(r2);
        model_.update_second(r2);
        if (group == 0) {
            out[k] = 2;
            continue;
        }

        ranked_table<256>& third = model_.third(group);
        coder_.normalize();
        const unsigned r3 = third.find(coder_.get_freq(third.total()));
        coder_.decode(third.low(r3), third.high(r3));
        const unsigned entry = third.symbol(r3);
        model_.update_third(group, r3);
        out[k] = static_cast<std::uint8_t>(symbol_model::value_of(group, entry));
    }
}

}  // namespace algorithm::pelamir
