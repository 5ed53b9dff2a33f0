// The method 0 decoder alone: any compressed bytes decode to some bytes or
// end with an algorithm error, under any mix of reads, skips and
// give-backs, and the decoder never takes more input than it was given.
#include <cstdint>

#include "algorithm/kolvane/decompressor.h"
#include "decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::decode_alone<algorithm::kolvane::decompressor>(data, size);
    return 0;
}
