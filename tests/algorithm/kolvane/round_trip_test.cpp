#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "algorithm/kolvane/compressor.h"
#include "algorithm/kolvane/decompressor.h"
#include "stream/array_stream.h"
#include "stream/vector_output.h"

namespace {

using bytes = std::vector<std::uint8_t>;

bytes compress(const bytes& data, unsigned level, unsigned extent, std::uint64_t* restarts = nullptr) {
    bytes packed;
    stream::vector_output out(packed);
    algorithm::kolvane::compressor packer(&out, level, extent);
    packer.write(data.data(), static_cast<std::uint32_t>(data.size()));
    packer.finish();
    EXPECT_EQ(packer.compressed_size(), packed.size());
    if (restarts) *restarts = packer.state().restarts();
    return packed;
}

bytes decompress(const bytes& packed, std::uint64_t* restarts = nullptr) {
    stream::array_input in(packed.data(), static_cast<std::uint32_t>(packed.size()));
    algorithm::kolvane::decompressor unpacker(&in);
    bytes data;
    std::uint8_t block[70000];
    while (std::uint32_t n = unpacker.read(block, sizeof block)) data.insert(data.end(), block, block + n);
    unpacker.finish();
    // The decoder takes exactly the compressed bytes, no more.
    EXPECT_EQ(in.position(), packed.size());
    if (restarts) *restarts = unpacker.state().restarts();
    return data;
}

bytes random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

bytes text(std::size_t n, std::uint32_t seed) {
    static const char* words[] = {"the ", "model ", "context ", "of ", "and ", "escape ", "symbol ", "order ",
                                  "frequency ", "range ", "a ", "is ", "to ", "in ", "with ", ".\n", ", "};
    std::mt19937 rng(seed);
    bytes b;
    while (b.size() < n) {
        const char* w = words[rng() % (sizeof words / sizeof *words)];
        b.insert(b.end(), w, w + std::char_traits<char>::length(w));
    }
    b.resize(n);
    return b;
}

TEST(kolvane_round_trip, small) {
    for (unsigned level : {2u, 3u, 6u, 16u}) {
        for (unsigned extent : {16u, 20u}) {
            for (const bytes& data : {bytes{}, bytes{0}, bytes{7}, bytes(100000, 0), random_bytes(5000, 1),
                                      text(200000, 2)}) {
                SCOPED_TRACE(testing::Message() << "level " << level << " extent " << extent << " size " << data.size());
                bytes packed = compress(data, level, extent);
                ASSERT_EQ(decompress(packed), data);
            }
        }
    }
}

}  // namespace
