// Thread counts of the block-sorting codec.
//
// A compressor or decompressor built without an explicit count takes the
// process-wide default, which is 1 (today's single-threaded path) until a
// program sets it. 0 anywhere means one thread per processor.
#pragma once

namespace algorithm::pelamir {

// Thread-safe; takes effect for codecs built afterwards.
void set_default_threads(unsigned threads);
// The count a codec built now would use: never 0.
unsigned default_threads();
// `threads`, with 0 turned into the processor count (at least 1).
unsigned resolve_threads(unsigned threads);

}  // namespace algorithm::pelamir
