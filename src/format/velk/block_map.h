// The block map element: where the inner blocks of one block-sorted block
// element's stream lie, so that they can be decoded side by side. Its
// `block` attribute names the block element, which follows it (only
// elements other than blocks between: a map that the next block element
// does not take is dropped); its data is
// integers of the format's number code: the count of inner blocks, then
// for each its stored bytes and its length (algorithm/pelamir/block_map.h),
// then the alignment, and nothing after. A reader that does not know the
// kind steps over it and decodes the block as any other.
#pragma once

#include <cstdint>
#include <vector>

#include "algorithm/pelamir/block_map.h"
#include "format/velk/decoding.h"

namespace stream {
class binary_input;
}

namespace format::velk {

class algorithm_list;
class element_header;

// The most inner blocks a map may list, and so the most bytes of its data.
inline constexpr std::uint64_t max_mapped_blocks = 1u << 22;
inline constexpr std::uint64_t max_block_map_size = 8 + max_mapped_blocks * 16;

// The map in a map element's decoded data; raises format::exception
// "damaged block map: ..." for data that is no map.
::algorithm::pelamir::block_map parse_block_map(const std::vector<std::uint8_t>& data);

// Reads a map element's data (its header read, the bits aligned or not)
// and parses it.
::algorithm::pelamir::block_map read_block_map(const element_header& header, stream::binary_input& bits,
                                               const decoding_options& decoding);

// Whether a block with this algorithm list may carry a map: exactly one
// block-sorting compressor.
bool takes_block_map(const algorithm_list& list);

}  // namespace format::velk
