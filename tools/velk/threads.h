// Thread counts of the commands: -j N / --threads=N, and the defaults.
#pragma once

#include <cstdint>

#include "algorithm/pelamir/threads.h"
#include "arguments.h"
#include "format/velk/decoding.h"

namespace velk {

// The processors: decoding_for's memory source lowers the count where
// memory would not hold that many blocks.
unsigned default_decoding_threads();

// Packing: the value of --threads (0: the default), else the processors,
// lowered so that the threads' work of `per_thread` bytes each fits in
// half the physical memory. At least 1.
unsigned creation_threads(const arguments& args, std::uint64_t per_thread);

// The memory that bounds the block-sorting decoder's blocks in flight now.
::algorithm::pelamir::memory_limits decoding_memory();

// Reading (list, test, extract): the value of --threads, else the decoding
// default; the block-sorting decoder lowers either where decoding_memory()
// would not hold that many blocks.
format::velk::decoding_options decoding_for(const arguments& args);

}  // namespace velk
