// Whole-buffer helpers for the block-sorting codec's tests.
#pragma once

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include "algorithm/pelamir/compressor.h"
#include "algorithm/pelamir/decompressor.h"
#include "stream/array_stream.h"
#include "stream/vector_output.h"
#include "support/bytes.h"

namespace velmora::test {

// `unit` over and over, cut to n bytes.
inline bytes repeat(std::string_view unit, std::size_t n) {
    bytes out;
    while (out.size() < n) out.insert(out.end(), unit.begin(), unit.end());
    out.resize(n);
    return out;
}

// Compresses `data`, handing it to the compressor `piece` bytes at a time.
inline bytes compress(const bytes& data, unsigned extent, std::size_t piece = 1 << 16, unsigned threads = 1) {
    bytes packed;
    stream::vector_output target(packed);
    algorithm::pelamir::compressor coder(&target, extent, threads);
    for (std::size_t at = 0; at < data.size(); at += piece) {
        const std::size_t k = std::min(piece, data.size() - at);
        coder.write(data.data() + at, static_cast<std::uint32_t>(k));
    }
    coder.finish();
    return packed;
}

// Decompresses `packed` to its end, `chunk` bytes per read (0: get() only).
inline bytes decompress(const bytes& packed, std::uint32_t chunk = 65536, unsigned threads = 1) {
    stream::array_input source(packed.data(), static_cast<std::uint32_t>(packed.size()));
    algorithm::pelamir::decompressor decoder(&source, threads);
    bytes out;
    if (chunk == 0) {
        for (std::int32_t b; (b = decoder.get()) != -1;) out.push_back(static_cast<std::uint8_t>(b));
        return out;
    }
    bytes piece(chunk);
    while (const std::uint32_t r = decoder.read(piece.data(), chunk)) {
        out.insert(out.end(), piece.begin(), piece.begin() + r);
    }
    return out;
}

}  // namespace velmora::test
