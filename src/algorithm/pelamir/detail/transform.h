// The two reversible stages between a block and its coded values: the
// sorting of the block's rotations and the move-to-front variant.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "stream/output.h"

namespace algorithm::pelamir {

// Sorts the rotations of block[0..n) and stores the last column in `last`
// (n bytes); returns the row of the block itself among the sorted rotations.
// Equal rotations may come in any order. The block is left rotated (to its
// least rotation); `sa` is work space and grows to n entries. n is below 2^31.
std::uint32_t sort_rotations(std::uint8_t* block, std::uint32_t n, std::uint8_t* last,
                             std::vector<std::int32_t>& sa);

// The inverse of sort_rotations: rebuilds the block from its last column
// (the first n bytes of `last`) and row, and writes it to `target`. `index`
// must be below n. `last` is used as work space afterwards: its contents are
// lost, and it grows to n + unsort_slack bytes unless it has them already.
// `links` is work space too and grows to n + 1 entries. Once `stop` (when
// given) is raised, returns within a moment, with part of the block written
// or none.
inline constexpr std::uint32_t unsort_slack = 65536;
void unsort_rotations(std::vector<std::uint8_t>& last, std::uint32_t n, std::uint32_t index,
                      std::vector<std::uint32_t>& links, stream::output& target,
                      const std::atomic<bool>* stop = nullptr);

// The list of the move-to-front variant, with the one update rule that both
// directions share. A symbol found at place 2 or further moves to place 1;
// it reaches the front only from place 1, and only when the value before it
// was not 0.
class recency_list {
public:
    recency_list();

    // The place of a symbol (the encoder's, in move_to_front_encoder.cpp).
    std::uint8_t find(std::uint8_t symbol) const;

    // The symbol at `place`, which then moves.
    std::uint8_t take(std::uint8_t place) {
        const std::uint8_t c = list_[place];
        promote(place, c);
        return c;
    }
    // take() for place 0 or 1 (the most common values), without branches.
    std::uint8_t take_near(unsigned place) {
        const std::uint8_t front = list_[0], second = list_[1];
        const bool swap = place == 1 && !after_zero_;
        list_[0] = swap ? second : front;
        list_[1] = swap ? front : second;
        after_zero_ = place == 0;
        return place == 0 ? front : second;
    }

    // Symbol c was found at `place`.
    void promote(std::uint8_t place, std::uint8_t c) {
        if (place == 0) {
            after_zero_ = true;
            return;
        }
        if (place == 1) {
            if (!after_zero_) {
                list_[1] = list_[0];
                list_[0] = c;
            }
        } else if (place < 16) {
            shift_near(place, c);
        } else {
            std::memmove(&list_[2], &list_[1], place - 1u);
            list_[1] = c;
        }
        after_zero_ = false;
    }

private:
    // The memmove of promote for places 2 to 15 (most of them), as one
    // 16-byte blend of the places 1 to 16 with the same places one further
    // back: a call, and its guess at the length, cost more than the move.
    void shift_near(std::uint8_t place, std::uint8_t c) {
        using bytes16 [[gnu::vector_size(16)]] = std::uint8_t;
        constexpr bytes16 order = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        bytes16 back, here;
        std::memcpy(&back, &list_[0], sizeof back);
        std::memcpy(&here, &list_[1], sizeof here);
        const auto moved = reinterpret_cast<bytes16>(order < place);
        bytes16 now = (back & moved) | (here & ~moved);
        now[0] = c;
        std::memcpy(&list_[1], &now, sizeof now);
    }

    std::array<std::uint8_t, 256> list_;
    bool after_zero_ = true;
};

// The move-to-front variant, in place over n bytes: each value becomes the
// symbol at that place of a recency_list. Once `stop` (when given) is
// raised, returns within a moment with the bytes half done.
void move_to_front_decode(std::uint8_t* bytes, std::uint32_t n, const std::atomic<bool>* stop = nullptr);
// The inverse, the encoder's (in move_to_front_encoder.cpp); returns the
// largest value produced (0 for n = 0).
std::uint8_t move_to_front_encode(std::uint8_t* bytes, std::uint32_t n);

}  // namespace algorithm::pelamir
