// Drives a decoder over the fuzzer's bytes the way its readers do: reads of
// changing sizes, skips, single bytes and give-backs, until the data ends.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "algorithm/exception.h"
#include "fuzz_support.h"
#include "stream/array_stream.h"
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

// The second half of a compressor's round trip: `packed` holds the stream
// and one byte after it; the decoder must give back `contents` exactly and
// leave that byte unread.
template <class Decoder>
void decode_back(std::string_view contents, std::vector<std::uint8_t>& packed, choices& pattern) {
    stream::array_input in(packed.data(), static_cast<std::uint32_t>(packed.size()));
    Decoder unpacker(&in);
    if (drain(unpacker, &pattern, contents.size(), true).bytes != contents)
        fail("the decompressor does not give back what was compressed");
    unpacker.finish();
    if (in.position() != packed.size() - 1) fail("the decompressor did not stop at the end of its stream");
}

// A decoder target: the first pattern_size bytes shape the reads, the rest
// is the compressed stream. Any bytes decode to some bytes or end with an
// algorithm error; the decoder never stands past its input. A model gains
// no more than a few thousand times on one byte of input, which bounds the
// output.
template <class Decoder>
void decode_alone(const std::uint8_t* data, std::size_t size) {
    if (size < pattern_size) return;
    choices pattern(data, pattern_size);
    stream::array_input in(data + pattern_size, static_cast<std::uint32_t>(size - pattern_size));
    try {
        Decoder unpacker(&in);
        drain(unpacker, &pattern, 65536 * (size + 64));
        unpacker.finish();
        if (in.position() > size - pattern_size) fail("the decoder stands past its input");
    } catch (const algorithm::exception&) {
    } catch (const std::exception& e) {
        fail(std::string("an error outside the family: ") + e.what());
    }
}

}  // namespace velmora::fuzz
