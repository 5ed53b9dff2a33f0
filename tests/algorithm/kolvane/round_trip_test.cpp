/*
 * Packs generated data and unpacks it again, over a range of orders and memory sizes. Each helper
 * returns its bytes together with the number of model restarts, because the two models must
 * restart equally often to stay in step. The generators take fixed seeds, so every run sees the
 * same data. The last test picks a memory so small that restarts happen many times in one stream.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "algorithm/kolvane/compressor.h"
#include "algorithm/kolvane/decompressor.h"
#include "stream/array_stream.h"
#include "stream/vector_output.h"
#include "support/bytes.h"

namespace {

using velmora::test::bytes;
using velmora::test::seeded_bytes;

struct packed_result {
    bytes data;
    std::uint64_t restarts;
};

packed_result compress(const bytes& data, unsigned level, unsigned extent) {
    bytes packed;
    stream::vector_output out(packed);
    algorithm::kolvane::compressor packer(&out, level, extent);
    // Uneven pieces, and single bytes, on the way in.
    std::size_t at = 0;
    // The pieces grow as 1, 4, 13, 40 and so on, the last one cut to what is left. The first byte
    // therefore goes through put, as does a single leftover byte, and the result must not depend
    // on how the input was divided.
    for (std::size_t piece = 1; at < data.size(); piece = piece * 3 + 1) {
        std::size_t n = std::min(piece, data.size() - at);
        if (n == 1)
            packer.put(data[at]);
        else
            packer.write(data.data() + at, static_cast<std::uint32_t>(n));
        at += n;
    }
    packer.finish();
    // Compared only after finish, when the whole stream has been written; the size includes the
    // two parameter bytes.
    EXPECT_EQ(packer.compressed_size(), packed.size());
    return {packed, packer.state().restarts()};
}

packed_result decompress(const bytes& packed) {
    stream::array_input in(packed.data(), static_cast<std::uint32_t>(packed.size()));
    algorithm::kolvane::decompressor unpacker(&in);
    bytes data;
    std::uint8_t block[70000];
    while (std::uint32_t n = unpacker.read(block, sizeof block)) data.insert(data.end(), block, block + n);
    // Has to run before the position is checked, as it is what settles the source at the end of
    // the packed data.
    unpacker.finish();
    // The decoder takes exactly the compressed bytes, no more.
    EXPECT_EQ(in.position(), packed.size());
    return {data, unpacker.state().restarts()};
}

bytes text(std::size_t n, std::uint32_t seed) {
    static const char* words[] = {"the ", "model ", "context ", "of ", "and ", "escape ", "symbol ", "order ",
                                  "frequency ", "range ", "a ", "is ", "to ", "in ", "with ", ".\n", ", ", "Zq"};
    std::mt19937 rng(seed);
    bytes b;
    while (b.size() < n) {
        const char* w = words[rng() % (sizeof words / sizeof *words)];
        b.insert(b.end(), w, w + std::char_traits<char>::length(w));
    }
    // The last word usually runs past n, so it is cut to give exactly n bytes.
    b.resize(n);
    return b;
}

// Machine-code-like bytes: opcodes, little-endian offsets, padding, names.
bytes code(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    bytes b;
    while (b.size() < n) {
        switch (rng() % 5) {
        case 0: {
            b.push_back(0xE8);
            // Below 0x40000, so the fourth byte written is 0 and the third is at most 3, which
            // gives the regular pattern of short offsets.
            std::uint32_t target = rng() % 0x40000;
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(target >> (8 * i)));
            break;
        }
        case 1: b.insert(b.end(), {0x48, 0x89, static_cast<std::uint8_t>(0xC0 + rng() % 64)}); break;
        // The count can be 0, in which case the round adds nothing and the loop simply draws
        // again.
        case 2: b.insert(b.end(), rng() % 16, 0); break;
        case 3: b.insert(b.end(), {'_', 'Z', 'N', 'S', 't', static_cast<std::uint8_t>('a' + rng() % 26)}); break;
        default: b.push_back(static_cast<std::uint8_t>(rng()));
        }
    }
    b.resize(n);
    return b;
}

// Each round holds all 256 values once. Even rounds step by 7 modulo 256, which repeats no value
// because 7 is odd (v = 37 gives 259, stored as 3); odd rounds run down from 255.
bytes all_values(unsigned rounds) {
    bytes b;
    for (unsigned r = 0; r < rounds; ++r)
        for (unsigned v = 0; v < 256; ++v) b.push_back(static_cast<std::uint8_t>(r % 2 ? 255 - v : v * 7));
    return b;
}

TEST(kolvane_round_trip, any_bytes_at_every_order_and_extent) {
    struct {
        const char* name;
        bytes data;
    } const inputs[] = {
        {"empty", {}},
        {"one byte", {0x9C}},
        {"one zero", {0}},
        {"zeros", bytes(300000, 0)},
        {"all values", all_values(40)},
        {"random", seeded_bytes(30000, 1)},
        {"text", text(150000, 2)},
        {"code", code(120000, 3)},
    };
    for (unsigned level : {2u, 3u, 8u, 16u}) {
        for (unsigned extent : {16u, 22u}) {
            for (const auto& input : inputs) {
                SCOPED_TRACE(testing::Message() << input.name << " level " << level << " extent " << extent);
                packed_result packed = compress(input.data, level, extent);
                packed_result back = decompress(packed.data);
                ASSERT_EQ(back.data, input.data);
                // Equal output alone would not show that both sides restarted the same number of
                // times.
                EXPECT_EQ(back.restarts, packed.restarts);
            }
        }
    }
}

TEST(kolvane_round_trip, every_order_at_the_edges_of_the_memory_range) {
    const bytes data = text(20000, 4);
    for (unsigned level = 2; level <= 16; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        ASSERT_EQ(decompress(compress(data, level, 16).data).data, data);
        // True for levels 2, 9 and 16 only, because extent 30 means a model memory of 1 GiB. The
        // compressor is gone before the decompressor is built, so just one such block exists at a
        // time.
        if (level % 7 == 2) {
            ASSERT_EQ(decompress(compress(data, level, 30).data).data, data);
        }
    }
}

TEST(kolvane_round_trip, the_smallest_memory_restarts_the_model_many_times) {
    // Text followed by code makes the statistics change in mid-stream, so the model has to adapt
    // as well as restart.
    const bytes mixed = [] {
        bytes b = text(400000, 5);
        bytes c = code(200000, 6);
        b.insert(b.end(), c.begin(), c.end());
        return b;
    }();
    for (unsigned level : {4u, 16u}) {
        SCOPED_TRACE(level);
        packed_result packed = compress(mixed, level, 16);
        // Guards the test itself: without many restarts at 64 KiB, the comparison below would
        // prove little about them.
        EXPECT_GT(packed.restarts, 20u);
        packed_result back = decompress(packed.data);
        ASSERT_EQ(back.data, mixed);
        EXPECT_EQ(back.restarts, packed.restarts);
        // With room to spare the same data needs no restart.
        EXPECT_EQ(compress(mixed, level, 24).restarts, 0u);
    }
}

}  // namespace
