// The adaptive context model of compression method 0, shared by the
// decompressor and the compressor; its decoding steps are here, its
// encoding steps in model_encoder.h, which only the encoder includes.
//
// Each byte is coded in the context of the bytes before it, from the
// highest order down: a context that has not seen the byte escapes to its
// suffix, masking the symbols it has, until the byte is found; the order-0
// context holds all 256. There is no text area: each position of the text is
// a pending context record that is turned into a real context when the text
// repeats.
//
// Records live in the allocator's block (12-byte units, 6-byte states,
// 32-bit references) and are read and written byte for byte through the
// accessors below; all multi-byte fields are little-endian. Decoding is
// exact: every constant, comparison and rounding below is part of the format.
//
//   state   (6 bytes): symbol u8 @0, freq u8 @1, successor ref @2
//   context (12 bytes): num_stats u16 @0; total_freq u16 @2 and stats ref @4
//                       (2 or more states) or one inline state @2 (binary:
//                       1; pending: 0); suffix ref @8
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "algorithm/kolvane/detail/unit_allocator.h"
#include "algorithm/range_decoder.h"

#ifndef NDEBUG
#include <cassert>
#define KOLVANE_CHECK(x) assert(x)
#else
#define KOLVANE_CHECK(x) ((void)0)
#endif

namespace algorithm {
class range_encoder;
}

namespace algorithm::kolvane {

static_assert(std::endian::native == std::endian::little, "records are laid out little-endian");

// A cell of the secondary escape estimation: an adaptive mean of the
// escape counts seen in similar contexts.
struct see_cell {
    std::uint16_t sum;
    std::uint8_t shift;
    std::uint8_t countdown;

    // The escape estimate; the quotient keeps only its low 10 bits.
    std::uint32_t mean() {
        std::uint32_t r = sum >> shift;
        sum = static_cast<std::uint16_t>(sum - r);
        std::uint32_t m = r & 0x3FF;
        return m != 0 ? m : 1;
    }
    void update() {
        if (shift < 7 && --countdown == 0) {
            sum = static_cast<std::uint16_t>(sum << 1);
            countdown = static_cast<std::uint8_t>(3 << shift);
            ++shift;
        }
    }
};

class model {
public:
    static constexpr unsigned min_extent = 16, max_extent = 30;
    static constexpr unsigned min_level = 2, max_level = 16;

    // A model of order `level` in 2^extent bytes, ready for the first symbol.
    model(unsigned extent, unsigned level);
    model(const model&) = delete;
    model& operator=(const model&) = delete;

    // Decodes one symbol and updates the model; -1 is the escape out of the
    // order-0 context, the end of the data.
    int decode(range_decoder& rc) {
        prefetch_likely_successors();
        if (num_stats(min_context_) == 1)
            decode_binary(rc);
        else
            decode_multi(rc);
        prefetch_after_first();
        rc.decode(low_count_, high_count_);
        while (found_state_ == nullptr) {
            rc.normalize();
            if (!escape_to_suffix()) return -1;
            decode_masked(rc);
            rc.decode(low_count_, high_count_);
        }
        int symbol = found_state_[0];
        next_context();
        rc.normalize();
        return symbol;
    }

    // Encodes `symbol` (0 to 255, or -1 for the end) exactly as decode reads
    // it. Returns false once the end has been encoded. Inlined into the
    // compressor's loop, as decode is into the decompressor's (defined in
    // model_encoder.h).
    [[gnu::always_inline]] bool encode(range_encoder& rc, int symbol);

    // How often the memory ran out and the model started over.
    std::uint64_t restarts() const noexcept { return restarts_; }
    unsigned order() const noexcept { return max_order_; }
    // The current context's order (for tests).
    unsigned context_order() const noexcept { return max_order_ - order_fall_; }
    const unit_allocator& memory() const noexcept { return alloc_; }

private:
    using byte = std::uint8_t;


    static constexpr std::uint32_t max_freq = 124;
    static constexpr int state_size = 6;

    // --- record access ---
    static std::uint16_t load16(const byte* p) { std::uint16_t v; std::memcpy(&v, p, 2); return v; }
    static std::uint32_t load32(const byte* p) { std::uint32_t v; std::memcpy(&v, p, 4); return v; }
    static void store16(byte* p, std::uint32_t v) { std::uint16_t w = static_cast<std::uint16_t>(v); std::memcpy(p, &w, 2); }
    static void store32(byte* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

    byte* at(std::uint32_t ref) const {
        KOLVANE_CHECK(ref == 0 || (ref >= alloc_.start() && ref < alloc_.end()));
        return base_ + ref;
    }
    byte* at_record(std::uint32_t ref) const {
        KOLVANE_CHECK(ref >= alloc_.start() && ref < alloc_.end());
        return base_ + ref;
    }
    std::uint32_t ref(const byte* p) const { return p == nullptr ? 0 : static_cast<std::uint32_t>(p - base_); }

    static std::uint32_t num_stats(const byte* c) { return load16(c); }
    static void set_num_stats(byte* c, std::uint32_t n) { store16(c, n); }
    static std::uint32_t total_freq(const byte* c) { return load16(c + 2); }
    static void set_total_freq(byte* c, std::uint32_t f) { store16(c + 2, f); }
    static void add_total_freq(byte* c, std::uint32_t f) { store16(c + 2, load16(c + 2) + f); }
    static byte* one_state(byte* c) { return c + 2; }
    byte* stats(const byte* c) const { return at_record(load32(c + 4)); }
    static void set_stats(byte* c, std::uint32_t r) { store32(c + 4, r); }
    std::uint32_t suffix_ref(const byte* c) const { return load32(c + 8); }
    byte* suffix(const byte* c) const { return at(load32(c + 8)); }
    void set_suffix(byte* c, const byte* s) { store32(c + 8, ref(s)); }

    static std::uint32_t successor_ref(const byte* s) { return load32(s + 2); }
    byte* successor(const byte* s) const { return at(load32(s + 2)); }
    void set_successor(byte* s, const byte* c) { store32(s + 2, ref(c)); }
    static void swap_states(byte* a, byte* b) {
        byte t[state_size];
        std::memcpy(t, a, state_size);
        std::memcpy(a, b, state_size);
        std::memcpy(b, t, state_size);
    }
    // The index of the state at p, among n, whose symbol is `symbol`, or n.
    // A context holds each symbol once. Runs of eight states (48 bytes, three
    // vectors) are compared at once; the symbol bytes of a run lie at
    // distinct even positions of the three vectors, so one OR of the masked
    // comparisons yields one mask. A run may reach past the last state into
    // the allocator's tail, and what it reads there is not looked at.
    static std::uint32_t find_symbol(const byte* p, std::uint32_t n, byte symbol) {
#if defined(__SSE2__)
        // Byte 2k of the OR holds the symbol of state run_state[k].
        static constexpr std::uint8_t run_state[8] = {0, 3, 6, 1, 4, 7, 2, 5};
        // The mask bits of the first k states of a run.
        static constexpr std::uint16_t first_states[8] = {0x0000, 0x0001, 0x0041, 0x1041, 0x1045, 0x1145, 0x5145, 0x5155};
        const __m128i key = _mm_set1_epi8(static_cast<char>(symbol));
        const __m128i at0 = _mm_setr_epi8(-1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, 0, 0, 0);
        const __m128i at1 = _mm_setr_epi8(0, 0, -1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, 0);
        const __m128i at2 = _mm_setr_epi8(0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0);
        const auto hits = [&](const byte* q) {
            const auto equal = [&](int at) {
                return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + at)), key);
            };
            const __m128i v = _mm_or_si128(_mm_or_si128(_mm_and_si128(equal(0), at0), _mm_and_si128(equal(16), at1)),
                                           _mm_and_si128(equal(32), at2));
            return static_cast<std::uint32_t>(_mm_movemask_epi8(v));
        };
        std::uint32_t i = 0;
        for (; n - i >= 8; i += 8, p += 8 * state_size)
            if (const std::uint32_t h = hits(p); h != 0) return i + run_state[std::countr_zero(h) >> 1];
        if (i != n)
            if (const std::uint32_t h = hits(p) & first_states[n - i]; h != 0)
                return i + run_state[std::countr_zero(h) >> 1];
        return n;
#else
        std::uint32_t i = 0;
        while (i < n && p[i * state_size] != symbol) ++i;
        return i;
#endif
    }
    // The state of `symbol` in a context of two or more states.
    byte* find_state(byte* c, int symbol) const {
        byte* p = stats(c);
        if (c == root_ && root_indexed_) {
            byte* s = p + root_at_[static_cast<byte>(symbol)] * state_size;
            KOLVANE_CHECK(s[0] == static_cast<byte>(symbol));
            return s;
        }
        const std::uint32_t n = num_stats(c);
        std::uint32_t i = find_symbol(p, n, static_cast<byte>(symbol));
        KOLVANE_CHECK(i < n);
        // A consistent model always holds it; stay inside the context anyway.
        return p + (i < n ? i : n - 1) * state_size;
    }

    // --- coding steps, shared by both directions ---
    std::uint16_t& binary_cell(byte* c, const byte* rs) {
        std::uint32_t column = suffix_column_[(num_stats(suffix(c)) - 1) & 0xFF] + prev_success_;
        return binary_prob_[(rs[1] - 1u) & 0x7F][column];
    }
    void binary_hit(byte* rs, std::uint16_t& cell) {
        std::uint32_t b = cell;
        found_state_ = rs;
        if (rs[1] < 128) ++rs[1];
        low_count_ = 0;
        high_count_ = b;
        cell = static_cast<std::uint16_t>(b + 128 - ((b + 32) >> 7));
        prev_success_ = 1;
    }
    void binary_miss(byte* rs, std::uint16_t& cell) {
        std::uint32_t b = cell;
        low_count_ = b;
        b -= (b + 32) >> 7;
        cell = static_cast<std::uint16_t>(b);
        high_count_ = 16384;
        init_esc_ = exp_escape[b >> 10];
        num_masked_ = 1;
        unmask_all();
        mask(rs[0]);
        prev_success_ = 0;
        found_state_ = nullptr;
    }
    void decode_binary(range_decoder& rc) {
        byte* rs = one_state(min_context_);
        std::uint16_t& cell = binary_cell(min_context_, rs);
        if (rc.below_shift(14, cell))
            binary_hit(rs, cell);
        else
            binary_miss(rs, cell);
    }
    void encode_binary(int symbol);  // in model_encoder.h, as encode_multi

    void multi_first(byte* p, std::uint32_t hi) {
        high_count_ = hi;
        prev_success_ = 2 * hi > scale_ ? 1 : 0;
        found_state_ = p;
        p[1] = static_cast<byte>(hi + 4);
        add_total_freq(min_context_, 4);
        if (min_context_ == root_) index_root_state(p);
        if (hi + 4 > max_freq) rescale();
        low_count_ = 0;
    }
    void multi_next(byte* p) {
        found_state_ = p;
        p[1] = static_cast<byte>(p[1] + 4);
        add_total_freq(min_context_, 4);
        if (p[1] > (p - state_size)[1]) {
            swap_states(p, p - state_size);
            found_state_ = p - state_size;
            if (min_context_ == root_) {
                index_root_state(p);
                index_root_state(found_state_);
            }
            if (found_state_[1] > max_freq) rescale();
        } else if (min_context_ == root_) {
            index_root_state(p);
        }
    }
    void multi_escape(std::uint32_t hi) {
        low_count_ = hi;
        high_count_ = scale_;
        std::uint32_t n = num_stats(min_context_);
        num_masked_ = n;
        unmask_all();
        mask_states(stats(min_context_), n);
        found_state_ = nullptr;
    }
    void decode_multi(range_decoder& rc) {
        // An escape reads the suffix next; a binary context reads it anyway.
        __builtin_prefetch(base_ + suffix_ref(min_context_));
        byte* p = stats(min_context_);
        scale_ = total_freq(min_context_);
        // Most symbols are found at the first state: count < hi, for
        // count = get_freq(scale_), is tested as offset < hi * step, which
        // saves a division.
        rc.divide(scale_);
        const std::uint32_t offset = rc.offset(), step = rc.range();
        std::uint32_t hi = p[1];
        if (offset < std::uint64_t{hi} * step) return multi_first(p, hi);
        const std::uint32_t count = offset / step;
        prev_success_ = 0;
        for (std::uint32_t n = num_stats(min_context_) - 1; n > 0; --n) {
            p += state_size;
            hi += p[1];
            if (hi > count) {
                high_count_ = hi;
                low_count_ = hi - p[1];
                return multi_next(p);
            }
        }
        multi_escape(hi);
    }
    void encode_multi(int symbol);

    // Moves to the next suffix that has symbols left unmasked; false past
    // the order-0 context.
    bool escape_to_suffix() {
        do {
            ++order_fall_;
            std::uint32_t s = suffix_ref(min_context_);
            if (s == unit_allocator::none) return false;
            min_context_ = at_record(s);
            __builtin_prefetch(base_ + suffix_ref(min_context_));
        } while (num_stats(min_context_) == num_masked_);
        return true;
    }

    // A masked context is often escaped from as well: fetch the first
    // states of its suffix while this one is scanned. The suffix itself is
    // likely still on its way, so nothing branches on it: for a binary
    // suffix the reference read is its state's successor, as good a guess.
    void prefetch_suffix_states() const {
        std::uint32_t s = suffix_ref(min_context_);
        if (s == unit_allocator::none) return;
        const byte* states = base_ + load32(base_ + s + 4);
        __builtin_prefetch(states);
        __builtin_prefetch(states + 64);
        __builtin_prefetch(states + 128);
        __builtin_prefetch(states + 192);
    }

    // After the first context: the found state's successor is most often the
    // next context; after an escape, the suffix's first states are read next.
    void prefetch_after_first() const {
        if (found_state_ != nullptr)
            __builtin_prefetch(base_ + successor_ref(found_state_));
        else
            prefetch_suffix_states();
    }

    // The decoder learns its symbol only after the range division. The
    // symbol is most often that of the context's first or second state (a
    // binary context's one), whose successors, the likeliest next contexts,
    // are fetched before the decision.
    void prefetch_likely_successors() const {
        const bool one = num_stats(min_context_) == 1;
        const byte* first = one ? one_state(min_context_) : stats(min_context_);
        __builtin_prefetch(base_ + successor_ref(first));
        __builtin_prefetch(base_ + successor_ref(one ? first : first + state_size));
    }

    // What coding in context c reads first after c itself: its states, or
    // for a binary context its suffix; chosen without a branch.
    void prefetch_context(const byte* c) const {
        __builtin_prefetch(base_ + load32(c + (num_stats(c) >= 2 ? 4 : 8)));
    }

    // The steps of the masked contexts are inlined there (defined in
    // model_internal.h, for the decoding and the encoding unit): their calls
    // cost more than they do.
    //
    // The escape cell of min_context_ with d unmasked symbols; scale_ gets
    // its estimate.
    [[gnu::always_inline]] see_cell* escape_cell(std::uint32_t d);
    [[gnu::always_inline]] void masked_found(byte* p, see_cell* cell);
    // The escape out of a masked context whose symbols are masked already.
    [[gnu::always_inline]] void masked_escape(see_cell* cell, std::uint32_t hi);
    [[gnu::always_inline]] std::uint32_t unmasked_sum(const byte* p, std::uint32_t n) const;
    // The order-0 context holds every symbol; the encoder finds its sums
    // there through an index by symbol instead of walking its 256 states.
    void index_root_state(const byte* p) {
        const byte s = p[0];
        root_freq_[s] = static_cast<std::uint16_t>(p[1] << 8);
        root_at_[s] = static_cast<std::uint16_t>((p - stats(root_)) / state_size);
    }
    void index_root();
    void decode_masked(range_decoder& rc);
    // The encoder's (in model_encoder.cpp).
    void root_sums(std::uint32_t at, std::uint32_t& below, std::uint32_t& total) const;
    void encode_masked(range_encoder& rc, int symbol);

    void next_context() {
        byte* s = successor(found_state_);
        if (order_fall_ == 0 && num_stats(s) != 0) {
            min_context_ = max_context_ = s;
        } else {
            update();
        }
    }
    void mask(byte symbol) { mask_[symbol] = 0; }
    // Masks the symbols of the n states at p.
    void mask_states(const byte* p, std::uint32_t n) {
        for (; n >= 4; n -= 4, p += 4 * state_size) {
            const byte a = p[0], b = p[state_size], c = p[2 * state_size], d = p[3 * state_size];
            mask_[a] = 0;
            mask_[b] = 0;
            mask_[c] = 0;
            mask_[d] = 0;
        }
        for (; n > 0; --n, p += state_size) mask_[p[0]] = 0;
    }
    void unmask_all() {
#if defined(__SSE2__)
        const __m128i all = _mm_set1_epi16(static_cast<short>(unmasked));
        auto* m = reinterpret_cast<__m128i*>(mask_);
        constexpr unsigned stores = sizeof(mask_) / 16;
        for (unsigned i = 0; i < stores; i += 4) {
            _mm_store_si128(m + i, all);
            _mm_store_si128(m + i + 1, all);
            _mm_store_si128(m + i + 2, all);
            _mm_store_si128(m + i + 3, all);
        }
#else
        for (std::uint16_t& m : mask_) m = unmasked;
#endif
    }
    // The freq of the state at p times 256, or 0 if its symbol is masked.
    // (The mask's high half is zero, so the state's first four bytes can be
    // read whole: one load and one AND.)
    std::uint32_t masked_freq8(const byte* p) const { return load32(p) & std::uint32_t{mask_[p[0]]}; }

    void restart();
    void rescale();
    void update();
    bool create_successors(int mode, byte* start);

    static constexpr std::uint16_t init_bin_esc[16] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545, 0x63D1, 0x5D9D,
                                                       0x64A1, 0x5ABC, 0x6632, 0x6051, 0x68F6, 0x549B, 0x6BCA, 0x3AB0};
    static constexpr std::uint8_t exp_escape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

    unit_allocator alloc_;
    byte* base_;
    std::uint32_t low_count_ = 0, high_count_ = 0, scale_ = 0;
    see_cell see_[43][8];
    see_cell dummy_;
    std::uint32_t num_masked_ = 0;
    std::uint32_t init_esc_ = 0;
    std::uint32_t order_fall_ = 1;
    // Per symbol, 0 while it is masked, else `unmasked`: a state's symbol
    // and freq read as one 16-bit word, AND its symbol's mask, is its freq
    // times 256 when unmasked, else 0. A symbol's first escape unmasks all
    // and masks what that context holds; its later escapes only add masks,
    // so the mask holds exactly the symbols of the contexts escaped from
    // while coding the current symbol. On whole cache lines, so that
    // resetting it never splits a store.
    static constexpr std::uint16_t unmasked = 0xFF00;
    alignas(64) std::uint16_t mask_[256];
    // The order-0 context, and by symbol its state's freq times 256 and its
    // state's index, while root_indexed_ (it has all 256 states).
    byte* root_ = nullptr;
    bool root_indexed_ = false;
    alignas(64) std::uint16_t root_freq_[256];
    alignas(64) std::uint16_t root_at_[256];
    byte suffix_column_[256];
    byte prev_success_ = 0;
    std::uint16_t binary_prob_[128][16];
    byte* found_state_ = nullptr;
    byte* min_context_ = nullptr;
    byte* max_context_ = nullptr;
    byte* last_context_ = nullptr;
    std::uint32_t max_order_;
    std::uint64_t restarts_ = 0;
};

}  // namespace algorithm::kolvane
