// Thread counts of the block-sorting codec.
//
// Every compressor and decompressor is told its count by whoever builds it
// (one thread unless told); 0 means one thread per processor.
//
// A decompressor keeps no more blocks in flight than the memory holds: its
// builder says where that memory is learnt (this layer cannot ask the
// system), and the decompressor asks when it starts.
#pragma once

#include <cstdint>

namespace algorithm::pelamir {

// `threads`, with 0 turned into the processor count (at least 1).
unsigned resolve_threads(unsigned threads);

// What bounds the memory of a decoder's blocks: bytes of physical memory and
// bytes of address space left under the process's limit, 0 where the
// system does not say or sets no limit.
struct memory_limits {
    std::uint64_t physical = 0;
    std::uint64_t address_space = 0;
};

// Working memory of one block in flight, per byte of the block size: its
// last column, its decoded bytes and the inverse sort's links.
inline constexpr std::uint64_t memory_per_block_byte = 6;
// Address space each thread beyond the first takes whatever the block size:
// its stack and the C library's heap of its own.
inline constexpr std::uint64_t address_space_per_thread = std::uint64_t{80} << 20;

// The blocks of at most `block_size` bytes to decode at once on up to
// `threads` threads (0: one per processor): their working memory within half
// the physical memory and within the address space left. At least 1.
unsigned blocks_in_flight(unsigned threads, std::uint64_t block_size, memory_limits limits);

// Where a decompressor learns the limits when it starts (null: nothing
// bounds them). Called on the thread that builds the decompressor.
using memory_source = memory_limits (*)();

}  // namespace algorithm::pelamir
