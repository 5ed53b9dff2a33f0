/*
 * Decodes one symbol in a context whose already rejected states are masked, and adapts the
 * contexts to the symbols coded. decode_masked picks a state or an escape from the range coder's
 * count; a found state gains weight in masked_found, which calls rescale once its freq passes the
 * limit. update then adds the symbol to the longer contexts that lacked it and moves on, with
 * create_successors turning a placeholder record into real contexts. The compressor must go
 * through the same model steps, so rounding, state order and allocation order all affect the
 * format.
 */
#include "algorithm/kolvane/detail/model.h"

#include "algorithm/kolvane/model_internal.h"

namespace algorithm::kolvane {

// encode_masked relies on the index only while root_indexed_ is set, which needs all 256 states.
// Steps that move or reweigh the root's states must refresh it, as rescale and update do.
void model::index_root() {
    root_indexed_ = num_stats(root_) == 256;
    if (!root_indexed_) return;
    const byte* p = stats(root_);
    for (std::uint32_t i = 0; i < 256; ++i, p += state_size) index_root_state(p);
}

// escape_cell must come first: it sets scale_ to the escape's share, to which the unmasked freqs
// are added. A count below their sum hi selects a state, any other the escape.
void model::decode_masked(range_decoder& rc) {
    prefetch_suffix_states();
    const std::uint32_t ns = num_stats(min_context_);
    see_cell* cell = escape_cell(ns - num_masked_);
    byte* const first = stats(min_context_);
    // The sum is taken in runs of `run` states, keeping the sum before each,
    // so that the search for count walks the runs and then one run.
    constexpr std::uint32_t run = 8;
    // At most 32 full runs, plus one entry for the sum before the remainder, which is written even
    // when the remainder is empty.
    std::uint32_t before[256 / run + 1];
    std::uint32_t runs = 0, hi = 0;
    const byte* p = first;
    for (std::uint32_t n = ns; n >= run; n -= run, p += run * state_size) {
        before[runs++] = hi;
        hi += unmasked_sum(p, run);
    }
    before[runs] = hi;
    hi += unmasked_sum(p, ns % run);
    scale_ += hi;
    std::uint32_t count = rc.get_freq(scale_);
    if (count >= hi) {
        // Every state here is now ruled out for the shorter contexts. ns is passed on as
        // num_masked_ by masked_escape.
        mask_states(first, ns);
        return masked_escape(cell, hi);
    }
    // Where count falls is as good as random: both steps count rather than
    // branch. The sums before the runs grow, so the runs before count's are
    // those whose end is at most count; within its run, the same holds for
    // the states.
    std::uint32_t r = 0;
    // With 20 states there are two runs and a remainder of 4; if count reaches before[2], r is 2
    // and the search covers states 16 to 19.
    for (std::uint32_t i = 1; i <= runs; ++i) r += before[i] <= count ? 1 : 0;
    const byte* q = first + r * run * state_size;
    const std::uint32_t length = r < runs ? run : ns % run;
    std::uint32_t sum = before[r], low = sum, at = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        std::uint32_t f = masked_freq8(q + i * state_size) >> 8;
        sum += f;
        std::uint32_t below = sum <= count ? 1 : 0;
        at += below;
        // 0u - below is all ones or zero, so low takes f only from states passed. For freqs 3,
        // masked, 5 and count 4 the sums are 3, 3, 8: at ends as 2 and low as 3.
        low += f & (0u - below);
    }
    // The sum grows only at unmasked states, so the state where it first
    // exceeds count is unmasked (and there is one, as hi > count).
    byte* s = first + (r * run + at) * state_size;
    // The interval is fixed before masked_found, which raises s[1] by 4 and may reorder the
    // states.
    low_count_ = low;
    high_count_ = low + s[1];
    masked_found(s, cell);
}

// Halves the freqs of min_context_ after moving the found state to the front, restores descending
// order and drops states that reach zero. Blocks may move or be freed, so callers must use
// found_state_ afterwards, not older state pointers.
void model::rescale() {
    byte* c = min_context_;
    byte* first = stats(c);
    const std::uint32_t old_ns = num_stats(c);

    for (byte* p = found_state_; p != first; p -= state_size) swap_states(p, p - state_size);
    first[1] = static_cast<byte>(first[1] + 4);
    add_total_freq(c, 4);

    // esc starts as the total less the first freq; the loop takes off the other old freqs, leaving
    // the escape's share.
    std::int32_t esc = static_cast<std::int32_t>(total_freq(c)) - first[1];
    // With adder 1 a freq of 1 stays 1; with adder 0 it becomes 0 and its state is removed below.
    const unsigned adder = order_fall_ != 0 ? 1 : 0;
    first[1] = static_cast<byte>((first[1] + adder) >> 1);
    std::uint32_t total = first[1];
    byte* p = first;
    for (std::uint32_t i = 1; i < old_ns; ++i) {
        p += state_size;
        esc -= p[1];
        p[1] = static_cast<byte>((p[1] + adder) >> 1);
        total += p[1];
        if (p[1] > (p - state_size)[1]) {
            // The states before p are in order: p goes in behind the last
            // one whose freq is at least its own, the rest move up in one go
            // (states often pass dozens of others here).
            byte moved[state_size];
            std::memcpy(moved, p, state_size);
            byte* q = p - state_size;
            while (q != first && moved[1] > (q - state_size)[1]) q -= state_size;
            std::memmove(q + state_size, q, static_cast<std::size_t>(p - q));
            std::memcpy(q, moved, state_size);
        }
    }

    std::uint32_t ns = old_ns;
    // The order is descending, so zero freqs are all at the end. Each removed state adds one to
    // the escape's share.
    if (p[1] == 0) {
        std::uint32_t zeros = 0;
        do {
            ++zeros;
            p -= state_size;
        } while (p[1] == 0 && p != first);
        esc += static_cast<std::int32_t>(zeros);
        ns -= zeros;
        set_num_stats(c, ns);
        // A single state is kept in the context itself. It is copied out first because free_units
        // writes its link over the block. Freq 70 with esc 5 goes to 35 and 2, then to 18 and 1.
        if (ns == 1) {
            byte t[state_size];
            std::memcpy(t, first, state_size);
            do {
                t[1] = static_cast<byte>(t[1] - (t[1] >> 1));
                esc >>= 1;
            } while (esc > 1);
            alloc_.free_units(ref(first), unit_allocator::units_index[((old_ns + 1) >> 1) - 1]);
            std::memcpy(one_state(c), t, state_size);
            found_state_ = one_state(c);
            if (c == root_) index_root();
            return;
        }
    }
    // The escape's share is halved rounding up: 7 leaves 4. A unit holds two states, so going from
    // 6 states to 5 keeps three units, while 4 needs only two.
    set_total_freq(c, total + static_cast<std::uint32_t>(esc - (esc >> 1)));
    if (((old_ns + 1) >> 1) != ((ns + 1) >> 1))
        set_stats(c, alloc_.shrink_units(ref(first), (old_ns + 1) >> 1, (ns + 1) >> 1));
    found_state_ = stats(c);
    if (c == root_) index_root();
}

// Builds the missing contexts for the placeholder that found_state_ leads to. start, if given, is
// the symbol's state in the suffix, which saves a search. False means the memory ran out, perhaps
// with some contexts already linked, so the caller must restart the model.
bool model::create_successors(int mode, byte* start) {
    byte* up = successor(found_state_);
    const std::uint32_t up_ref = ref(up);
    const int symbol = found_state_[0];
    byte* c = min_context_;
    byte* ps[max_level + 1];
    unsigned n = 0;
    byte* p;

    if (mode == 0) {
        ps[n++] = found_state_;
        if (suffix_ref(c) == unit_allocator::none) goto frequency;
    } else if (mode == 2) {
        c = suffix(c);
    }
    if (start != nullptr) {
        c = suffix(c);
        p = start;
    } else {
        c = suffix(c);
        p = num_stats(c) != 1 ? find_state(c, symbol) : one_state(c);
    }
    for (;;) {
        // A state that still leads to the placeholder needs a context of its own; the first that
        // leads elsewhere gives the suffix for the new ones.
        if (successor_ref(p) != up_ref) {
            c = successor(p);
            break;
        }
        KOLVANE_CHECK(n <= max_level);
        if (n > max_level) return false;
        ps[n++] = p;
        if (suffix_ref(c) == unit_allocator::none) break;
        c = suffix(c);
        // The walk goes on down: fetch the next suffix while searching here.
        __builtin_prefetch(base_ + suffix_ref(c));
        p = num_stats(c) != 1 ? find_state(c, symbol) : one_state(c);
    }

frequency:
    byte* up_state = one_state(up);
    std::uint32_t f;
    if (num_stats(c) >= 2) {
        byte* s = find_state(c, up_state[0]);
        // The new freq is estimated from the shorter context. Total 40, 5 states and freq 21 give
        // cf 20 and s0 15, so f is 1 + 84 / 30 = 3.
        std::uint32_t cf = s[1] - 1u;
        std::uint32_t s0 = total_freq(c) - num_stats(c) - cf;
        if (2 * cf <= s0)
            f = 1 + (5 * cf > s0 ? 1 : 0);
        else if (s0 != 0)  // always: every context keeps an escape count
            f = 1 + (2 * cf + 3 * s0 - 1) / (2 * s0);
        else
            f = 1;
    } else {
        f = one_state(c)[1];
    }
    up_state[1] = static_cast<byte>(f);

    // The states were gathered from long to short, so they are taken from the end: each new
    // context is the suffix of the next.
    while (n > 0) {
        std::uint32_t r = alloc_.alloc_context();
        if (r == unit_allocator::none) return false;
        byte* c1 = at_record(r);
        set_num_stats(c1, 1);
        set_suffix(c1, c);
        std::memcpy(one_state(c1), up_state, state_size);
        set_successor(ps[--n], c1);
        c = c1;
    }
    // Here the placeholder itself becomes the longest context, so found_state_ keeps its
    // successor.
    if (order_fall_ == 0) {
        set_num_stats(up, 1);
        set_suffix(up, c);
    }
    return true;
}

void model::update() {
    byte* const fs_at = found_state_;
    const int fs_symbol = fs_at[0];
    const std::uint32_t fs_freq = fs_at[1];
    const std::uint32_t fs_successor_ref = successor_ref(fs_at);
    byte* const fs_successor = fs_successor_ref != unit_allocator::none ? at_record(fs_successor_ref) : nullptr;
    byte* p = nullptr;
    // Read at the end; fetch it while the suffixes are updated.
    if (fs_successor != nullptr) __builtin_prefetch(fs_successor);

    // p stays null when this step is skipped, and create_successors then searches for the state
    // itself. After a swap p follows the symbol.
    if (fs_freq < 31 && suffix_ref(min_context_) != unit_allocator::none) {
        byte* pc = suffix(min_context_);
        if (num_stats(pc) != 1) {
            p = find_state(pc, fs_symbol);
            if (p != stats(pc) && p[1] >= (p - state_size)[1]) {
                swap_states(p, p - state_size);
                p -= state_size;
                if (pc == root_) index_root_state(p + state_size);
            }
            if (p[1] < 108) {
                p[1] = static_cast<byte>(p[1] + 2);
                add_total_freq(pc, 2);
            }
            if (pc == root_) index_root_state(p);
        } else {
            p = one_state(pc);
            if (p[1] < 32) ++p[1];
        }
    }

    // The successor fetched at the start is most often the next context.
    if (fs_successor != nullptr) prefetch_context(fs_successor);

    if (order_fall_ == 0) {
        if (!create_successors(2, nullptr)) goto restart_model;
        min_context_ = max_context_ = fs_successor;
        return;
    }

    {
        // The braces keep these locals out of scope at restart_model, as a goto may not jump past
        // their initialisation.
        --order_fall_;
        byte* next;
        int mode;
        if (order_fall_ == 0) {
            next = fs_successor;
            mode = 1;
            KOLVANE_CHECK(next != nullptr);  // only order-0 states lack a successor
        } else {
            std::uint32_t r = alloc_.alloc_context();
            if (r == unit_allocator::none) goto restart_model;
            next = at_record(r);
            // Zero states mark a placeholder. Its symbol is filled in by the following update,
            // through last_context_.
            set_num_stats(next, 0);
            mode = 0;
        }

        if (num_stats(last_context_) == 0) {
            byte* s = one_state(last_context_);
            s[0] = static_cast<byte>(fs_symbol);
            set_successor(s, next);
        }

        const std::uint32_t ns1 = num_stats(min_context_);
        const std::uint32_t s0 = total_freq(min_context_) - fs_freq - ns1 + 1;
        for (byte* pc = max_context_; pc != min_context_; pc = suffix(pc)) {
            std::uint32_t ns = num_stats(pc);
            if (ns != 1) {
                // An even count means the last unit is full: 4 states fill two units, while 5
                // leave room for one more.
                if ((ns & 1) == 0) {
                    std::uint32_t grown = alloc_.expand_units(ref(stats(pc)), ns >> 1);
                    if (grown == unit_allocator::none) goto restart_model;
                    set_stats(pc, grown);
                }
                std::uint32_t tf = total_freq(pc);
                add_total_freq(pc, (2 * ns < ns1 ? 1 : 0) + 2 * ((4 * ns <= ns1) && (tf <= 8 * ns) ? 1 : 0));
            } else {
                std::uint32_t r = alloc_.alloc_units(1);
                if (r == unit_allocator::none) goto restart_model;
                byte* q = at_record(r);
                std::memcpy(q, one_state(pc), state_size);
                set_stats(pc, r);
                q[1] = static_cast<byte>(q[1] < 30 ? 2 * q[1] : 120);
                set_total_freq(pc, q[1] + init_esc_ + (ns1 > 3 ? 1 : 0));
            }
            // With s0 26 and tf 14, sf is 40. fs_freq 5 gives 200, below 240, so the new freq is
            // 3; fs_freq 10 gives 400, so it is 5.
            std::uint32_t tf = total_freq(pc);
            std::uint32_t cf = 2 * fs_freq * (tf + 6);
            std::uint32_t sf = s0 + tf;
            if (cf < 6 * sf) {
                cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
                add_total_freq(pc, 3);
            } else {
                cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
                add_total_freq(pc, cf);
            }
            // stats(pc) is read again because growing may have moved the block; ns is still the
            // old count, hence the index of the new state.
            byte* s = stats(pc) + ns * state_size;
            s[0] = static_cast<byte>(fs_symbol);
            s[1] = static_cast<byte>(cf);
            set_successor(s, next);
            set_num_stats(pc, ns + 1);
        }

        if (fs_successor != nullptr) {
            if (num_stats(fs_successor) == 0 && !create_successors(mode, p)) goto restart_model;
            // Read anew, since create_successors may have replaced the placeholder in
            // found_state_.
            min_context_ = successor(found_state_);
        } else {
            set_successor(found_state_, next);
            // min_context_ stays as it is, so the decrement above is undone.
            ++order_fall_;
        }
        last_context_ = next;
        max_context_ = min_context_;
        return;
    }

// An allocation can fail with contexts half updated; starting over discards them all.
restart_model:
    restart();
}

}  // namespace algorithm::kolvane
