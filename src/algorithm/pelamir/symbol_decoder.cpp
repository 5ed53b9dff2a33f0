#include "algorithm/pelamir/symbol_decoder.h"

#include "algorithm/pelamir/model.h"

namespace algorithm::pelamir {

void symbol_decoder::decode(std::uint8_t* out, std::uint32_t n) {
    // Local copies that nothing else can reach, so that the stores to `out`
    // do not make the compiler reload the coder's state and the tables.
    range_decoder coder = coder_;
    symbol_model model(span_);
    coder.init();
    for (std::uint32_t k = 0; k < n; ++k) {
        const first_ranking first = model.rank_first();
        coder.normalize();
        const std::uint32_t count = coder.get_freq(first.edge[0]);
        const unsigned r = count >= first.edge[1] ? 1 : count >= first.edge[2] ? 2 : 3;
        coder.decode(first.edge[r], first.edge[r - 1]);
        const unsigned v = first.symbol[r - 1];
        model.update_first(v, first.edge[0]);
        if (v < 2) {
            out[k] = static_cast<std::uint8_t>(v);
            continue;
        }

        // Even with a single group this decision is coded: it narrows the range.
        ranked_table<symbol_model::groups>& second = model.second();
        coder.normalize();
        const unsigned r2 = second.find(coder.get_freq(second.total()));
        coder.decode(second.low(r2), second.high(r2));
        const unsigned group = second.symbol(r2);
        model.update_second(r2);
        if (group == 0) {
            out[k] = 2;
            continue;
        }

        ranked_table<256>& third = model.third(group);
        coder.normalize();
        const unsigned r3 = third.find(coder.get_freq(third.total()));
        coder.decode(third.low(r3), third.high(r3));
        const unsigned entry = third.symbol(r3);
        model.update_third(group, r3);
        out[k] = static_cast<std::uint8_t>(symbol_model::value_of(group, entry));
    }
    coder_ = coder;
}

}  // namespace algorithm::pelamir
