// Thread counts of the block-sorting codec.
//
// A compressor or decompressor built without an explicit count takes the
// process-wide default, which is 1 (today's single-threaded path) until a
// program sets it. 0 anywhere means one thread per processor.
//
// A decompressor keeps no more blocks in flight than the memory holds: the
// program says where that memory is learnt (this layer cannot ask the
// system), and each decompressor asks when it starts.
#pragma once

#include <cstdint>

namespace algorithm::pelamir {

// Thread-safe; takes effect for codecs built afterwards.
void set_default_threads(unsigned threads);
// The count a codec built now would use: never 0.
unsigned default_threads();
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

// Where decompressors built afterwards learn the limits (null: nothing
// bounds them, the default). Thread-safe.
using memory_source = memory_limits (*)();
void set_memory_source(memory_source source);
// What the source says now; no limits without one.
memory_limits memory_now();

}  // namespace algorithm::pelamir
