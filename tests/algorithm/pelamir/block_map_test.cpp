// The compressor's block map, and the decompressor that cuts a stream by it:
// the same bytes with and without the map on every thread count, and a map
// that disagrees with the stream refused as damage, never different bytes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "algorithm/exception.h"
#include "algorithm/pelamir/pelamir_streams.h"

namespace velmora::test {
namespace {

using algorithm::pelamir::block_map;

// Text with stretches of noise, so that blocks code to different sizes.
bytes varied(std::size_t n) {
    bytes out = repeat("the block map says where each block starts; ", n);
    // The noise takes a fifth of the bytes from one third in and so ends before n: for n = 5000 it
    // covers bytes 1666 to 2665, parts of the second and third 1024-byte blocks.
    const bytes noise = seeded_bytes(n / 5, 7);
    std::copy(noise.begin(), noise.end(), out.begin() + static_cast<std::ptrdiff_t>(n / 3));
    return out;
}

block_map map_of(const bytes& data, unsigned extent, bytes& packed, unsigned threads = 1) {
    packed.clear();
    stream::vector_output target(packed);
    algorithm::pelamir::compressor coder(&target, extent, threads);
    // The map is read only after finish(), when the whole input has been coded; packed was emptied
    // first, so its size is that of this stream alone.
    coder.write(data.data(), static_cast<std::uint32_t>(data.size()));
    coder.finish();
    return coder.blocks();
}

// An empty error means the decoder reached its end; otherwise out holds what the reads before the
// failing one returned.
struct result {
    bytes out;
    std::optional<std::string> error;
};

result decode_mapped(const bytes& packed, const block_map& map, unsigned threads) {
    stream::array_input source(packed.data(), static_cast<std::uint32_t>(packed.size()));
    algorithm::pelamir::decompressor decoder(&source, threads, nullptr, &map);
    result r;
    bytes piece(4096);
    // Only the codec's own exception counts as a refusal. Another one, such as std::bad_alloc for
    // a huge block, passes through and fails the test.
    try {
        while (const std::uint32_t n = decoder.read(piece.data(), static_cast<std::uint32_t>(piece.size())))
            r.out.insert(r.out.end(), piece.begin(), piece.begin() + n);
    } catch (const algorithm::exception& e) {
        r.error = e.what();
    }
    return r;
}

TEST(pelamir_block_map, lists_every_block_and_decodes_alike_on_any_thread_count) {
    const std::vector<std::pair<const char*, bytes>> inputs = {
        {"one short block", varied(700)},
        {"whole blocks", varied(4 << 10)},
        {"a partial last block", varied(5000)},
        {"random", seeded_bytes(3000, 3)},
    };
    for (const auto& [name, data] : inputs) {
        SCOPED_TRACE(name);
        bytes packed;
        const block_map map = map_of(data, 10, packed);
        bytes threaded;
        EXPECT_EQ(map_of(data, 10, threaded, 3), map);
        std::uint64_t stored = 2, length = 0;  // the extent byte and the end byte
        for (const auto& b : map) {
            stored += b.stored;
            length += b.length;
        }
        EXPECT_EQ(stored, packed.size());
        EXPECT_EQ(length, data.size());
        // Rounded up to whole 1024-byte blocks: 5000 bytes make 5, the last of 904.
        EXPECT_EQ(map.size(), (data.size() + 1023) / 1024);
        // The inputs make 1, 4, 5 and 3 blocks, so 8 threads outnumber the blocks of each.
        for (const unsigned threads : {1u, 2u, 8u}) {
            const result r = decode_mapped(packed, map, threads);
            EXPECT_FALSE(r.error) << *r.error;
            EXPECT_EQ(r.out, data) << threads << " threads";
        }
    }
}

TEST(pelamir_block_map, a_map_that_disagrees_is_damage) {
    // Six blocks of 1024 bytes, with noise from 2048 to 3275: block 0 is plain text and block 3
    // partly noise. The swap below relies on that, as their lengths are equal and only the stored
    // sizes can tell them apart.
    const bytes data = varied(6 << 10);
    bytes packed;
    const block_map good = map_of(data, 10, packed);
    // Stops here on a shorter map, since the cases index up to m[4].
    ASSERT_EQ(good.size(), 6u);
    const std::vector<std::pair<const char*, std::function<void(block_map&)>>> cases = {
        {"a block one byte longer", [](block_map& m) { ++m[1].stored; }},
        {"a block one byte shorter", [](block_map& m) { --m[1].stored; }},
        {"a block far shorter", [](block_map& m) { m[2].stored /= 2; }},
        {"two blocks swapped", [](block_map& m) { std::swap(m[0], m[3]); }},
        {"a wrong length", [](block_map& m) { --m[4].length; }},
        {"a length beyond the block size", [](block_map& m) { m[4].length = 2048; }},
        {"a length of 0", [](block_map& m) { m[0].length = 0; }},
        {"the last block left out", [](block_map& m) { m.pop_back(); }},
        {"a block too many", [](block_map& m) { m.push_back(m.back()); }},
        {"blocks past the stream", [](block_map& m) { m.back().stored += 100000; }},
        {"a huge block", [](block_map& m) { m[0].stored = std::uint64_t{1} << 40; }},
    };
    for (const auto& [name, damage] : cases) {
        SCOPED_TRACE(name);
        block_map map = good;
        damage(map);
        const result one = decode_mapped(packed, map, 1);
        ASSERT_TRUE(one.error);
        // What comes before the refusal is the stream's own.
        ASSERT_LE(one.out.size(), data.size());
        // Reads as many bytes of data as were decoded, so the size check above has to stop the
        // test first.
        EXPECT_TRUE(std::equal(one.out.begin(), one.out.end(), data.begin()));
        // A search from position 0 backwards can match only at the start, so this checks the
        // message's prefix.
        EXPECT_EQ(one.error->rfind("damaged data: ", 0), 0u) << *one.error;
        const result four = decode_mapped(packed, map, 4);
        // One thread sets the reference: four must raise the same message after delivering the
        // same bytes.
        EXPECT_EQ(four.error, one.error);
        EXPECT_EQ(four.out, one.out);
    }
}

}  // namespace
}  // namespace velmora::test
