// The decompressor on hand-made streams: parameters, block framing, exact
// decoding, damaged data and where it leaves its source.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "algorithm/exception.h"
#include "algorithm/pelamir/pelamir_streams.h"

namespace velmora::test {
namespace {

constexpr const char* where = "algorithm::pelamir::decompressor";

void put_u32(bytes& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}

// extent, then one block header; the coder's bytes follow.
bytes block(std::uint8_t extent, std::uint32_t n, std::uint32_t index, std::uint8_t span, const bytes& coded) {
    bytes b = {extent, 0x77};
    put_u32(b, n);
    put_u32(b, index);
    b.push_back(span);
    b.insert(b.end(), coded.begin(), coded.end());
    return b;
}

template <class F>
void expect_failure(F&& f, const std::string& what, const char* in = where) {
    try {
        f();
        ADD_FAILURE() << "no exception; expected " << what;
    } catch (const algorithm::exception& e) {
        EXPECT_EQ(e.what(), what);
        EXPECT_EQ(e.where(), in);
    }
}

TEST(pelamir_decompressor, extent_from_10_to_30) {
    for (const int extent : {-1, 0, 9, 31, 255}) {
        SCOPED_TRACE(extent);
        const bytes packed = extent < 0 ? bytes{} : bytes{static_cast<std::uint8_t>(extent)};
        expect_failure([&] { decompress(packed); }, "bad compression extent");
    }
    for (const std::uint8_t extent : {10, 30}) {
        const bytes packed = {extent};
        stream::array_input source(packed.data(), 1);
        algorithm::pelamir::decompressor decoder(&source);
        EXPECT_EQ(decoder.extent(), extent);
        EXPECT_EQ(decoder.block_size(), std::uint64_t{1} << extent);
        EXPECT_EQ(decoder.get(), -1);
    }
}

TEST(pelamir_decompressor, framing) {
    const bytes one_zero = block(10, 1, 0, 0, {0xAA, 0xAA, 0xAA, 0xAA});  // decodes to the byte 0
    bytes padded = one_zero;
    padded.insert(padded.begin() + 1, {0x00, 0x00});
    bytes two_blocks = one_zero;
    two_blocks.insert(two_blocks.end(), one_zero.begin() + 1, one_zero.end());
    bytes after_end = one_zero;
    after_end.push_back(0x41);
    after_end.insert(after_end.end(), one_zero.begin() + 1, one_zero.end());
    const std::vector<std::tuple<const char*, bytes, bytes>> cases = {
        {"a block", one_zero, {0x00}},
        {"zero bytes before the marker are skipped", padded, {0x00}},
        {"blocks follow each other", two_blocks, {0x00, 0x00}},
        {"a first byte that is not the marker ends the data", {10, 0x41, 0x77, 0, 0, 0, 1}, {}},
        {"so does any other byte after a block", after_end, {0x00}},
        {"an empty block ends the data", [&] {
             bytes b = block(10, 0, 0, 0, {0, 0, 0, 0});
             b.insert(b.end(), one_zero.begin() + 1, one_zero.end());
             return b;
         }(), {}},
    };
    for (const auto& [name, packed, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(decompress(packed), expected);
        EXPECT_EQ(decompress(packed, 0), expected);
    }
}

// Expected bytes worked out by hand (the first two) and by a separate plain
// transcription of the decoding rules, independent of this code. Each block
// has 48 values and index 5 unless noted; with m = 0 nearly every value is 2,
// coded through the second level's single growing group.
TEST(pelamir_decompressor, decodes_known_streams_exactly) {
    struct known {
        const char* name;
        bytes packed;
        const char* expected;
    };
    const std::vector<known> cases = {
        {"one value 0", block(10, 1, 0, 0, {0xAA, 0xAA, 0xAA, 0xAA}), "00"},
        {"values 2 2 at m = 0", block(10, 2, 0, 0, {0, 0, 0, 0}), "0102"},
        {"m = 0", block(12, 48, 5, 0, from_hex("1e5180f383a5dcf31ae239e5999f8e6bc8928cd7bbc6c47d")),
         "000001000101000100010200000000020000000100010100010001020000000002000000010001010001000102000000"},
        {"m = 1", block(12, 48, 5, 1, from_hex("676133992d3a3f22c21640ba6287afb38916f09f7d336bb8")),
         "000100020002020001000001020202000002010200000200000200020100010101010102020201010100010002000202"},
        {"m = 5", block(12, 48, 5, 5, from_hex("c0c596703d009d141c49d1197302d0e4af7dad5035654059")),
         "000001010106070607010000000207060606060106060101010100000000010602000000010101060706070100000002"},
        {"m = 6", block(12, 48, 5, 6, from_hex("07d5f57f2ccad03081ffd5632e54521e168dc74288783439")),
         "000206000202020302010606020502030002010002020000050202030602060600050506070000020600020202030201"},
        {"m = 60", block(12, 48, 5, 60, from_hex("934f06d9b55e5d766c1766e4958d7fde1d6c81cdc0dd99e0")),
         "010000000404010d0d0102020404020d04040401030402010401020d02000d0600010000000404010d0d010202040402"},
    };
    for (const known& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(decompress(k.packed), from_hex(k.expected));
    }
}

TEST(pelamir_decompressor, refuses_blocks_it_cannot_hold) {
    const bytes coded = {0, 0, 0, 0};
    expect_failure([&] { decompress(block(10, 1025, 0, 0, coded)); }, "block is longer than the block size");
    expect_failure([&] { decompress(block(10, 0xFFFFFFFF, 0, 0, coded)); }, "block is longer than the block size");
    // A header cut short reads as all ones.
    expect_failure([&] { decompress({10, 0x77, 0x00}); }, "block is longer than the block size");
    expect_failure([&] { decompress(block(10, 6, 6, 0, coded)); }, "primary index is outside the block");
    expect_failure([&] { decompress(block(30, 2, 0xFFFFFFFF, 0, coded)); }, "primary index is outside the block");
    // Values the coded bytes cannot hold: the header alone takes neither
    // the memory nor the time the block would.
    expect_failure([&] { decompress(block(30, 1u << 30, 0, 0, coded)); }, "block is longer than its coded data");
    expect_failure([&] { decompress(block(10, 1024, 0, 0, coded)); }, "block is longer than its coded data");
    // The largest block and index of the extent are accepted.
    EXPECT_EQ(decompress(block(10, 1024, 1023, 0, bytes(8192, 0))).size(), 1024u);
}

// Flipped and cut-off bytes of a valid stream: an error of the family or
// wrong bytes, never a fault (the sanitizer builds check the memory) and
// never more than the blocks there is room for can hold.
TEST(pelamir_decompressor, damaged_streams_end_cleanly) {
    bytes data;
    for (int i = 0; i < 600; ++i) {
        const std::string line = "line " + std::to_string(i * 7919 % 1000) + " of the damaged sample\n";
        data.insert(data.end(), line.begin(), line.end());
    }
    const bytes packed = compress(data, 12);
    std::mt19937 generator(3);
    for (int round = 0; round < 300; ++round) {
        bytes broken = packed;
        if (round % 3 == 0) {
            broken.resize(1 + generator() % (broken.size() - 1));
        } else {
            for (int flips = 1 + round % 4; flips > 0; --flips) {
                broken[1 + generator() % (broken.size() - 1)] ^= static_cast<std::uint8_t>(1 + generator() % 255);
            }
        }
        try {
            const bytes out = decompress(broken);
            EXPECT_LE(out.size(), broken.size() / 10 * 4096);
        } catch (const algorithm::exception& e) {
            EXPECT_EQ(e.where(), where);
        }
    }
}

// Compressed data followed by more: finish() leaves the source right after
// the compressed stream.
TEST(pelamir_decompressor, finish_gives_back_what_follows) {
    const bytes data = to_bytes("a compressed stream with something after it, twice: "
                                "a compressed stream with something after it");
    bytes packed = compress(data, 10);
    const std::size_t length = packed.size();
    packed.insert(packed.end(), {'T', 'A', 'I', 'L'});
    stream::array_input source(packed.data(), static_cast<std::uint32_t>(packed.size()));
    {
        algorithm::pelamir::decompressor decoder(&source);
        bytes out(data.size() + 10);
        EXPECT_EQ(decoder.read(out.data(), static_cast<std::uint32_t>(out.size())), data.size());
        out.resize(data.size());
        EXPECT_EQ(out, data);
        EXPECT_EQ(decoder.get(), -1);
        decoder.finish();
    }
    EXPECT_EQ(source.position(), length);
    EXPECT_EQ(source.get(), 'T');
}

}  // namespace
}  // namespace velmora::test
