// How the reader decodes an archive's data: the program that opens the
// archive chooses, and every decoder the archive's algorithm lists call for
// is built with it.
#pragma once

#include "algorithm/pelamir/block_map.h"
#include "algorithm/pelamir/threads.h"

namespace format::velk {

struct decoding_options {
    // Threads of the block-sorting decoder (0: one per processor).
    unsigned threads = 1;
    // Where that decoder learns the memory that caps its blocks in flight,
    // when it starts (null: nothing caps them).
    ::algorithm::pelamir::memory_source memory = nullptr;
    // The map of the one block being decoded, for its block-sorting
    // decoder (null: none); the walk sets it per block.
    const ::algorithm::pelamir::block_map* map = nullptr;
};

}  // namespace format::velk
