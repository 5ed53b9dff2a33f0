// The adaptive three-level model of the coded values, shared by the symbol
// decoder and the symbol encoder so that both adapt identically.
//
// Level one decides 0, 1 or "2 and more" with three counts per context.
// Level two picks a group: group 0 is the value 2, group g (1 and up) holds
// the values 2^g + 1 up to 2^g + its size. Level three picks the value
// inside the group. The span m of a block fixes the groups: the values run
// from 0 to m + 2, and the last group absorbs the rest of the span.
#pragma once

#include <array>
#include <cstdint>

namespace algorithm::pelamir {

// A frequency table kept in ranks 1, 2, ... by decreasing frequency, with
// cum[r] the sum of the frequencies after rank r (cum[0] is the total).
// Rank r stands for the interval [cum[r], cum[r - 1]) of the total.
template <unsigned Capacity>
class ranked_table {
public:
    // Symbols 0 to size - 1 at ranks 1 to size, each with frequency 1.
    void prepare(unsigned size) {
        // Past the size both stay 0: the small tables' searches count on it.
        freq_.fill(0);
        cum_.fill(0);
        size_ = size;
        cum_[0] = size;
        for (unsigned r = 1; r <= size; ++r) {
            symbol_[r] = static_cast<std::uint16_t>(r - 1);
            rank_[r - 1] = static_cast<std::uint16_t>(r);
            freq_[r] = 1;
            cum_[r] = size - r;
        }
    }

    unsigned size() const noexcept { return size_; }
    std::uint32_t total() const noexcept { return cum_[0]; }
    std::uint32_t low(unsigned r) const noexcept { return cum_[r]; }
    std::uint32_t high(unsigned r) const noexcept { return cum_[r - 1]; }
    unsigned symbol(unsigned r) const noexcept { return symbol_[r]; }
    unsigned rank(unsigned symbol) const noexcept { return rank_[symbol]; }

    // The first rank whose interval starts at or below the count
    // offset / step, without dividing: cum[r] <= offset / step exactly when
    // cum[r] * step <= offset, and cum[r] * step never passes the range that
    // the step came from. A count at or past the total (damaged data) gives
    // rank 1.
    unsigned find(std::uint32_t offset, std::uint32_t step) const noexcept {
        if (size_ <= small) {
            // cum falls with the rank and is 0 from rank size on, so the
            // answer is 1 plus the ranks from 1 to 7 whose interval starts
            // above the count: seven independent products and no branch to
            // guess wrong.
            unsigned r = 1;
            for (unsigned k = 1; k < small; ++k) r += cum_[k] * step > offset;
            return r;
        }
        if (cum_[1] * step <= offset) return 1;
        // cum falls with the rank: search the large tables by halves, with
        // selects rather than branches (each step's outcome is a coin toss).
        // The answer lies in [r, r + length]; cum[size] = 0 always qualifies.
        unsigned r = 1, length = size_;
        while (length > 1) {
            const unsigned half = length / 2;
            r += cum_[r + half - 1] * step > offset ? half : 0;
            length -= half;
        }
        return r + (cum_[r] * step > offset ? 1 : 0);
    }

    // Halves every frequency, rounding up, and rebuilds cum.
    void halve() {
        std::uint32_t sum = 0;
        for (unsigned r = size_; r >= 1; --r) {
            freq_[r] = (freq_[r] + 1) >> 1;
            cum_[r] = sum;
            sum += freq_[r];
        }
        cum_[0] = sum;
    }

    // The smallest rank from which up to r every frequency equals freq[r].
    // In a small table: 1 plus the ranks of higher frequency, counted over a
    // fixed 7 (the frequencies fall with the rank and are 0 past the size),
    // without the loop's exit to guess.
    unsigned leader(unsigned r) const noexcept {
        const std::uint32_t f = freq_[r];
        if (size_ <= small) {
            unsigned l = 1;
            for (unsigned k = 1; k < small; ++k) l += freq_[k] > f;
            return l;
        }
        while (r > 1 && freq_[r - 1] == f) --r;
        return r;
    }

    // Exchanges the symbols at two ranks; the frequencies stay with the ranks.
    void swap_symbols(unsigned a, unsigned b) noexcept {
        const std::uint16_t sa = symbol_[a], sb = symbol_[b];
        symbol_[a] = sb;
        symbol_[b] = sa;
        rank_[sb] = static_cast<std::uint16_t>(a);
        rank_[sa] = static_cast<std::uint16_t>(b);
    }

    // The symbol at rank r moves to the front of its run of equal
    // frequencies and gains 1.
    void bump(unsigned r) {
        const unsigned i = leader(r);
        if (i < r) swap_symbols(i, r);
        ++freq_[i];
        if (size_ <= small) {
            for (unsigned t = 0; t < small; ++t) cum_[t] += t < i;
        } else {
            for (unsigned t = 0; t < i; ++t) ++cum_[t];
        }
    }

    // The symbol at rank r gains 2, moving in front of the symbols whose
    // frequency it reaches or passes: the front of its own run takes 1 of the
    // 2, and the front of the run just above (one higher) takes the other 1
    // once the symbol has been swapped there, which leaves that run's
    // frequency where it was.
    void bump_twice(unsigned r) {
        const unsigned i = leader(r);
        if (i < r) swap_symbols(i, r);
        unsigned j = i;
        if (i > 1 && freq_[i - 1] == freq_[i] + 1) {
            j = leader(i - 1);
            swap_symbols(j, i);
        }
        ++freq_[j];
        ++freq_[i];
        if (size_ <= small) {
            for (unsigned t = 0; t < small; ++t) cum_[t] += (t < j) + (t < i);
        } else {
            for (unsigned t = j; t < i; ++t) ++cum_[t];
            for (unsigned t = 0; t < j; ++t) cum_[t] += 2;
        }
    }

private:
    // Tables up to this size (the groups, and the values of the first
    // three) are searched and updated over all their ranks at once.
    static constexpr unsigned small = 8;
    static_assert(Capacity >= small);

    unsigned size_ = 0;
    std::array<std::uint32_t, Capacity + 1> freq_{};
    std::array<std::uint32_t, Capacity + 1> cum_{};
    std::array<std::uint16_t, Capacity + 1> symbol_{};  // by rank
    std::array<std::uint16_t, Capacity> rank_{};        // by symbol
};

// The first level's three symbols in rank order for one decision, and the
// edges of their intervals: rank r is [edge[r], edge[r - 1]).
struct first_ranking {
    std::array<std::uint8_t, 3> symbol;  // at ranks 1, 2, 3
    std::array<std::uint32_t, 4> edge;   // total, T1, T2, 0
};

// The order of level one's three symbols by their counts a, b, c (plus 1),
// ties included, indexed by a < b, a < c, b < c and c < a (bits 0 to 3).
constexpr std::array<std::uint8_t, 3> first_order(unsigned key) {
    const bool ab = key & 1, ac = key & 2, bc = key & 4, ca = key & 8;
    if (ab) {
        if (!ac) return {1, 0, 2};
        if (!bc) return {1, 2, 0};
        return {2, 1, 0};
    }
    if (!bc) return {0, 1, 2};
    if (ca) return {0, 2, 1};
    return {2, 0, 1};
}
inline constexpr std::array<std::array<std::uint8_t, 3>, 16> first_orders = [] {
    std::array<std::array<std::uint8_t, 3>, 16> all{};
    for (unsigned key = 0; key < 16; ++key) all[key] = first_order(key);
    return all;
}();

class symbol_model {
public:
    static constexpr unsigned groups = 8;

    explicit symbol_model(std::uint8_t span);

    // Level one in the current context: the symbols by decreasing count,
    // rank 1 from T1 up, rank 2 from T2 to T1, rank 3 below T2.
    first_ranking rank_first() const {
        const std::array<std::uint32_t, 3>& k = counts_[map_[context_]];
        const std::uint32_t a = k[0] + 1, b = k[1] + 1, c = k[2] + 1;
        const std::uint32_t total = a + b + c;
        if (a < b) {
            if (a >= c) return {{1, 0, 2}, {total, a + c, c, 0}};
            if (b >= c) return {{1, 2, 0}, {total, a + c, a, 0}};
            return {{2, 1, 0}, {total, a + b, a, 0}};
        }
        if (b >= c) return {{0, 1, 2}, {total, b + c, c, 0}};
        if (c < a) return {{0, 2, 1}, {total, b + c, b, 0}};
        return {{2, 0, 1}, {total, a + b, b, 0}};
    }
    // Adapts level one to the symbol v just coded with that total.
    void update_first(unsigned v, std::uint32_t total) {
        const unsigned model = map_[context_];
        std::array<std::uint32_t, 3>& k = counts_[model];
        context_ = v + 3 * (context_ % 9);
        // Without branches (whether a 0 comes is the data's coin toss): a 0
        // that starts a run in context 0 halves the counts and gives the 0
        // 3; otherwise the counts are halved past the limit and v gains 2.
        const bool zero = v == 0;
        const bool reset = zero && !in_run_ && model == 0;
        in_run_ = reset || (in_run_ && zero);
        const unsigned halve = reset || total > (in_run_ ? 4096u : 128u);
        k[0] = (k[0] >> halve) + 2 * zero + reset;
        k[1] = (k[1] >> halve) + 2 * (v == 1);
        k[2] = (k[2] >> halve) + 2 * (v == 2);
    }

    ranked_table<groups>& second() noexcept { return second_; }
    ranked_table<256>& third(unsigned group) noexcept { return third_[group]; }
    // Number of groups in use.
    unsigned group_count() const noexcept { return second_.size(); }

    // Level two's update at rank r.
    void update_second(unsigned r) {
        if (second_.total() >= 256) second_.halve();
        second_.bump_twice(r);
    }
    // Level three's update of a group at rank r.
    void update_third(unsigned group, unsigned r) {
        ranked_table<256>& t = third_[group];
        if (t.total() >= 128 * t.size() || t.total() >= 16384) t.halve();
        t.bump(r);
    }

    // The value a group's entry stands for.
    static unsigned value_of(unsigned group, unsigned entry) noexcept {
        return group == 0 ? 2 : entry + (1u << group) + 1;
    }

private:
    static const std::array<std::uint8_t, 27> map_;

    std::array<std::array<std::uint32_t, 3>, 14> counts_{};
    unsigned context_ = 0;  // s1 + 3 s2 + 9 s3 over the last three symbols
    // Set at the start and by the reset of context 0's counts, cleared by
    // every nonzero symbol: while set, the counts adapt slowly (they are
    // halved past 4096 instead of 128).
    bool in_run_ = true;
    ranked_table<groups> second_;
    std::array<ranked_table<256>, groups> third_;
};

}  // namespace algorithm::pelamir
