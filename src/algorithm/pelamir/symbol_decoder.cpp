#include "algorithm/pelamir/detail/symbol_decoder.h"

#include <array>

#include "algorithm/pelamir/detail/model.h"
#include "algorithm/pelamir/detail/transform.h"

namespace algorithm::pelamir {

namespace {

// The reciprocals of the totals that come up most: every first-level total
// (its counts are halved past 4096) and every second-level one (past 256),
// and the third level's up to there.
constexpr std::uint32_t reciprocal_count = 4100;
using reciprocal_table = std::array<std::uint64_t, reciprocal_count>;

// Filled on first use rather than stored: the 32 KiB would otherwise ride
// along in every self-extractor (see src/CMakeLists.txt for Windows).
reciprocal_table reciprocal_storage;

const reciprocal_table& reciprocals() {
    static const bool filled = [] {
        for (std::uint32_t total = 2; total < reciprocal_count; ++total)
            reciprocal_storage[total] = range_decoder::reciprocal_of(total);
        return true;
    }();
    static_cast<void>(filled);
    return reciprocal_storage;
}

// get_freq without its quotient: narrows the range to one step of `total`
// and returns where the code lies above the low end. The count that
// get_freq would return is offset / step, but comparing offset with
// multiples of the step decides the same without a second division on the
// path from one decision to the next; the step's own division is a
// multiplication where the total has a reciprocal.
inline std::uint32_t narrow(range_decoder& coder, std::uint32_t total, const reciprocal_table& inverse) {
    // A total of 1 (a table of one entry) has no reciprocal in 64 bits.
    if (total - 2 < reciprocal_count - 2) {
        coder.divide_by(inverse[total]);
    } else {
        coder.divide(total);
    }
    return coder.offset();
}

}  // namespace

symbol_decoder::symbol_decoder(range_decoder& coder, std::uint8_t span) : coder_(coder), model_(span) {
    coder_.init();
}

void symbol_decoder::decode(std::uint8_t* out, std::uint32_t n) { run(out, n, false); }

void symbol_decoder::decode_column(std::uint8_t* out, std::uint32_t n) { run(out, n, true); }

// One loop for both: the test of `to_front` goes the same way for every
// value, so the processor predicts it at no measurable cost, and the loop
// is in the program once.
void symbol_decoder::run(std::uint8_t* out, std::uint32_t n, bool to_front) {
    // Local copies that nothing else can reach, so that the stores to `out`
    // do not make the compiler reload the coder's state and the tables.
    range_decoder coder = coder_;
    symbol_model model = model_;
    recency_list list = column_;
    const reciprocal_table& inverse = reciprocals();
    for (std::uint32_t k = 0; k < n; ++k) {
        const first_ranking first = model.rank_first();
        coder.normalize();
        const std::uint32_t offset = narrow(coder, first.edge[0], inverse);
        const std::uint32_t step = coder.range();
        // Branches, not arithmetic, and no indexing: the processor guesses
        // the common outcome and goes on with the next value before the
        // division is done, and the ranking stays in registers.
        unsigned v;
        if (offset >= first.edge[1] * step) {
            coder.decode(first.edge[1], first.edge[0]);
            v = first.symbol[0];
        } else if (offset >= first.edge[2] * step) {
            coder.decode(first.edge[2], first.edge[1]);
            v = first.symbol[1];
        } else {
            coder.decode(0, first.edge[2]);
            v = first.symbol[2];
        }
        model.update_first(v, first.edge[0]);
        if (v < 2) {
            out[k] = to_front ? list.take_near(v) : static_cast<std::uint8_t>(v);
            continue;
        }

        // Even with a single group this decision is coded: it narrows the range.
        ranked_table<symbol_model::groups>& second = model.second();
        coder.normalize();
        const std::uint32_t offset2 = narrow(coder, second.total(), inverse);
        const unsigned r2 = second.find(offset2, coder.range());
        coder.decode(second.low(r2), second.high(r2));
        const unsigned group = second.symbol(r2);
        model.update_second(r2);
        if (group == 0) {
            out[k] = to_front ? list.take(2) : std::uint8_t{2};
            continue;
        }

        ranked_table<256>& third = model.third(group);
        coder.normalize();
        const std::uint32_t offset3 = narrow(coder, third.total(), inverse);
        const unsigned r3 = third.find(offset3, coder.range());
        coder.decode(third.low(r3), third.high(r3));
        const unsigned entry = third.symbol(r3);
        model.update_third(group, r3);
        const auto value = static_cast<std::uint8_t>(symbol_model::value_of(group, entry));
        out[k] = to_front ? list.take(value) : value;
    }
    coder_ = coder;
    model_ = model;
    column_ = list;
}

}  // namespace algorithm::pelamir
