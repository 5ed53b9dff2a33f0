// The method 1 decoder alone: any compressed bytes decode to some bytes or
// end with an algorithm error, under any mix of reads, skips and
// give-backs; what a block claims is backed by the bytes that carry it.
#include <cstdint>

#include "algorithm/pelamir/decompressor.h"
#include "decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::decode_alone<algorithm::pelamir::decompressor>(data, size);
    return 0;
}
