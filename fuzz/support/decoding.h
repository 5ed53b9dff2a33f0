// Drives a decoder over the fuzzer's bytes the way its readers do: reads of
// changing sizes, skips, single bytes and give-backs, until the data ends.
#pragma once

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "stream/input.h"

namespace velmora::fuzz {

// What one drive gave: every byte handed out, in order (skipped ones are not
// in `bytes` but are counted in `total`).
struct drained {
    std::string bytes;
    std::uint64_t total = 0;
};

// Takes everything from `in`, with the access pattern drawn from `pattern`
// (past its end: reads of 63505 bytes). Fails when more than `limit` bytes come out, and
// when position() disagrees with what was taken.
// The bytes at the front of a decoder target's input that shape its reads.
inline constexpr std::size_t pattern_size = 4;
inline const std::string seed_pattern("\x00\x01\xFE\x03", pattern_size);

drained drain(stream::input& in, choices* pattern, std::uint64_t limit, bool keep_skipped = false);

}  // namespace velmora::fuzz
