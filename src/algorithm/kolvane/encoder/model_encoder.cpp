#include "algorithm/kolvane/detail/model_encoder.h"

#include "algorithm/kolvane/model_internal.h"

namespace algorithm::kolvane {

// Over all symbols, the unmasked freqs at the order-0 context, and those of
// the states before index `at`.
void model::root_sums(std::uint32_t at, std::uint32_t& below, std::uint32_t& total) const {
#if defined(__SSE2__)
    const __m128i limit = _mm_set1_epi16(static_cast<short>(at));
    __m128i t = _mm_setzero_si128(), b = _mm_setzero_si128();
    for (unsigned i = 0; i < 256; i += 8) {
        const auto load = [i](const std::uint16_t* a) { return _mm_load_si128(reinterpret_cast<const __m128i*>(a + i)); };
        const __m128i f = _mm_srli_epi16(_mm_and_si128(load(root_freq_), load(mask_)), 8);
        t = _mm_add_epi16(t, f);
        b = _mm_add_epi16(b, _mm_and_si128(f, _mm_cmpgt_epi16(limit, load(root_at_))));
    }
    // Each lane holds at most 32 freqs of up to 255: no lane overflows.
    const __m128i ones = _mm_set1_epi16(1);
    const auto add_lanes = [&](__m128i v) {
        v = _mm_madd_epi16(v, ones);
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
        return static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
    };
    below = add_lanes(b);
    total = add_lanes(t);
#else
    below = total = 0;
    for (unsigned s = 0; s < 256; ++s) {
        const std::uint32_t f = static_cast<std::uint32_t>(root_freq_[s] & mask_[s]) >> 8;
        total += f;
        below += root_at_[s] < at ? f : 0;
    }
#endif
}

void model::encode_masked(range_encoder& rc, int symbol) {
    prefetch_suffix_states();
    const std::uint32_t ns = num_stats(min_context_);
    see_cell* cell = escape_cell(ns - num_masked_);
    byte* const first = stats(min_context_);
    // At the order-0 context its index gives the symbol's state and the sums.
    const bool indexed = min_context_ == root_ && root_indexed_ && symbol >= 0;
    // A symbol still to be coded was in none of the contexts escaped from,
    // so it is never masked. The end (-1) is in no context.
    const std::uint32_t at = indexed ? root_at_[symbol]
                             : symbol < 0 ? ns
                                          : find_symbol(first, ns, static_cast<byte>(symbol));
    if (at == ns) {
        // The escape masks the whole context: done while summing it.
        std::uint32_t a = 0, b = 0, n = ns;
        const byte* p = first;
        for (; n >= 2; n -= 2, p += 2 * state_size) {
            a += masked_freq8(p);
            b += masked_freq8(p + state_size);
            mask(p[0]);
            mask(p[state_size]);
        }
        if (n != 0) {
            a += masked_freq8(p);
            mask(p[0]);
        }
        const std::uint32_t hi = (a + b) >> 8;
        scale_ += hi;
        masked_escape(cell, hi);
    } else {
        byte* s = first + at * state_size;
        KOLVANE_CHECK(s[0] == symbol);
        std::uint32_t below, total;
        if (indexed) {
            root_sums(at, below, total);
        } else {
            below = unmasked_sum(first, at);
            total = below + unmasked_sum(s, ns - at);
        }
        scale_ += total;
        low_count_ = below;
        high_count_ = below + s[1];
        masked_found(s, cell);
    }
    rc.encode(low_count_, high_count_, scale_);
}

}  // namespace algorithm::kolvane
