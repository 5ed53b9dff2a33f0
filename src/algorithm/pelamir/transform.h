// The two reversible stages between a block and its coded values: the
// sorting of the block's rotations and the move-to-front variant.
#pragma once

#include <cstdint>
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
// `links` is work space too and grows to n + 1 entries.
inline constexpr std::uint32_t unsort_slack = 65536;
void unsort_rotations(std::vector<std::uint8_t>& last, std::uint32_t n, std::uint32_t index,
                      std::vector<std::uint32_t>& links, stream::output& target);

// The move-to-front variant, in place over n bytes. A symbol found at place
// 2 or further moves to place 1; it reaches the front only from place 1, and
// only when the value before it was not 0.
void move_to_front_decode(std::uint8_t* bytes, std::uint32_t n);
// The inverse; returns the largest value produced (0 for n = 0).
std::uint8_t move_to_front_encode(std::uint8_t* bytes, std::uint32_t n);

}  // namespace algorithm::pelamir
