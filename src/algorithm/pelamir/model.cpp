#include "algorithm/pelamir/model.h"

namespace algorithm::pelamir {

// Contexts that behave alike share a model: 14 models for 27 contexts.
const std::array<std::uint8_t, 27> symbol_model::map_ = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 3, 9, 10, 3, 4, 5, 11, 11, 8, 6, 2, 5, 6, 7, 8, 12, 12, 13,
};

symbol_model::symbol_model(std::uint8_t span) {
    // Group g gets 2^g values while the span lasts; a rest too small for
    // the next group goes to the last one.
    std::array<unsigned, groups + 1> size{};
    unsigned rest = span;
    unsigned g = 1;
    while (rest > 0) {
        if (rest < (1u << g)) {
            size[g - 1] += rest;
            rest = 0;
        } else {
            size[g] = 1u << g;
            rest -= 1u << g;
            ++g;
        }
    }
    second_.prepare(g);
    for (unsigned k = 1; k < g; ++k) third_[k].prepare(size[k]);
}

void symbol_model::update_first(unsigned v, std::uint32_t total) {
    const unsigned model = map_[context_];
    std::array<std::uint32_t, 3>& k = counts_[model];
    context_ = v + 3 * (context_ % 9);
    if (v == 0 && !in_run_ && model == 0) {
        k[0] = (k[0] >> 1) + 3;
        k[1] >>= 1;
        k[2] >>= 1;
        in_run_ = true;
        return;
    }
    if (v != 0) in_run_ = false;
    const std::uint32_t limit = in_run_ ? 4096 : 128;
    if (total > limit) {
        k[0] >>= 1;
        k[1] >>= 1;
        k[2] >>= 1;
    }
    k[v] += 2;
}

}  // namespace algorithm::pelamir
