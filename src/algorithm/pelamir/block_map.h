// Where the blocks of a block-sorted stream lie, so that a reader can cut
// the stream into its blocks without decoding them and decode several at
// once. The first block starts right after the extent byte, each next one
// right after the one before, and the end byte follows the last.
#pragma once

#include <cstdint>
#include <vector>

namespace algorithm::pelamir {

struct mapped_block {
    std::uint64_t stored = 0;  // bytes from its marker to its last coded byte
    std::uint32_t length = 0;  // the bytes it decodes to
    friend bool operator==(const mapped_block&, const mapped_block&) = default;
};

using block_map = std::vector<mapped_block>;

}  // namespace algorithm::pelamir
