#include "algorithm/pelamir/detail/model.h"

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

}  // namespace algorithm::pelamir
