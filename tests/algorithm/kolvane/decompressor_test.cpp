/*
 * Tests the decompressor against the compressor's output, a fixed byte sequence and damaged input.
 * A packed stream starts with the extent byte and then the level byte; the constructors check both
 * and throw on a bad one. After that, read delivers data until it returns 0, and finish moves the
 * source to the first byte behind the packed data. The helpers compress and decode run these steps
 * on byte vectors for the tests that need no closer look at the source.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "algorithm/exception.h"
#include "algorithm/kolvane/compressor.h"
#include "algorithm/kolvane/decompressor.h"
#include "stream/array_stream.h"
#include "stream/vector_output.h"
#include "support/bytes.h"

namespace {

using velmora::test::bytes;

// Level and extent are passed in the opposite order to the one in which they are stored. The
// stream is complete only after finish, so that call has to come before packed is returned.
bytes compress(const bytes& data, unsigned level, unsigned extent) {
    bytes packed;
    stream::vector_output out(packed);
    algorithm::kolvane::compressor packer(&out, level, extent);
    packer.write(data.data(), static_cast<std::uint32_t>(data.size()));
    packer.finish();
    return packed;
}

// Decodes at most `limit` bytes; `ended` tells whether the data ended first.
bytes decode(const bytes& packed, std::size_t limit, bool* ended = nullptr) {
    stream::array_input in(packed.data(), static_cast<std::uint32_t>(packed.size()));
    algorithm::kolvane::decompressor unpacker(&in);
    bytes data;
    std::uint8_t block[65536];
    bool end = false;
    // The limit is tested between reads, so the result can pass it by up to one block less a byte.
    // If it is reached first, ended is false even when no data is left.
    while (data.size() < limit) {
        std::uint32_t n = unpacker.read(block, sizeof block);
        if (n == 0) {
            end = true;
            break;
        }
        data.insert(data.end(), block, block + n);
    }
    if (ended) *ended = end;
    return data;
}

// Accepted are extents 16 to 30 and levels 2 to 16, and the cases sit on both sides of these
// edges: 0x0f and 0x1f are 15 and 31, 0x01 and 0x11 are 1 and 17.
TEST(kolvane_decompressor, parameter_bytes) {
    struct {
        // Built from a literal, which ends at the first zero byte, so a case with a zero parameter
        // could not be written this way.
        std::string head;
        const char* what;  // null: accepted
    } const cases[] = {
        {"\x0f\x08", "bad compression extent"}, {"\x1f\x08", "bad compression extent"},
        {"\x10\x01", "bad compression level"},  {"\x1e\x11", "bad compression level"},
        {"\x1f\x11", "bad compression extent"},  // the extent is checked first
        {"", "bad compression extent"},          // the end reads as -1
        {"\x10", "bad compression level"},      {"\x14\x02", nullptr},
        {"\x10\x10", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.head));
        stream::array_input in(c.head.data(), static_cast<std::uint32_t>(c.head.size()));
        if (c.what == nullptr) {
            algorithm::kolvane::decompressor ok(&in);
            EXPECT_EQ(ok.state().order(), static_cast<unsigned>(c.head[1]));
            continue;
        }
        try {
            algorithm::kolvane::decompressor bad(&in);
            // Records a failure without leaving the loop, so a wrongly accepted pair does not hide
            // the cases after it.
            ADD_FAILURE() << "accepted";
        } catch (const algorithm::exception& e) {
            EXPECT_EQ(e.what(), c.what);
            EXPECT_EQ(e.where(), "algorithm::kolvane::decompressor");
        }
    }
}

TEST(kolvane_compressor, refuses_the_same_parameters) {
    struct {
        unsigned level, extent;
        // The last case has both values wrong and expects the extent message, which pins the same
        // order of checks as in the decompressor.
        const char* what;
    } const cases[] = {{8, 15, "bad compression extent"}, {8, 31, "bad compression extent"},
                       {1, 16, "bad compression level"},  {17, 30, "bad compression level"},
                       {1, 40, "bad compression extent"}};
    for (const auto& c : cases) {
        bytes packed;
        stream::vector_output out(packed);
        try {
            algorithm::kolvane::compressor bad(&out, c.level, c.extent);
            ADD_FAILURE() << c.level << "/" << c.extent;
        } catch (const algorithm::exception& e) {
            EXPECT_EQ(e.what(), c.what);
            EXPECT_EQ(e.where(), "algorithm::kolvane::compressor");
        }
        // A refused parameter must not leave a partial header in the output.
        EXPECT_TRUE(packed.empty());
    }
}

TEST(kolvane_decompressor, the_end_escape_alone_decodes_to_nothing_for_good) {
    bytes packed = compress({}, 4, 18);
    ASSERT_EQ(packed[0], 18);
    ASSERT_EQ(packed[1], 4);
    stream::array_input in(packed.data(), static_cast<std::uint32_t>(packed.size()));
    algorithm::kolvane::decompressor unpacker(&in);
    std::uint8_t b[8];
    EXPECT_EQ(unpacker.read(b, 8), 0u);
    EXPECT_EQ(unpacker.get(), -1);
    // Reading on after the end must keep returning 0 and must not decode whatever follows in the
    // source.
    EXPECT_EQ(unpacker.read(b, 8), 0u);
    unpacker.finish();
    EXPECT_EQ(in.position(), packed.size());
}

TEST(kolvane_decompressor, finish_leaves_the_source_right_after_the_compressed_data) {
    bytes data(3002, 'x');
    data[3000] = 'y';
    data[3001] = 'z';
    bytes packed = compress(data, 3, 16);
    const std::size_t length = packed.size();
    packed.insert(packed.end(), {'A', 'B', 'C'});
    stream::array_input in(packed.data(), static_cast<std::uint32_t>(packed.size()));
    {
        algorithm::kolvane::decompressor unpacker(&in);
        // Ten bytes more than the data, so that read_fully has to run into the end of the stream
        // instead of stopping at a full buffer.
        bytes back(data.size() + 10);
        EXPECT_EQ(stream::read_fully(unpacker, back.data(), static_cast<std::uint32_t>(back.size())), data.size());
        back.resize(data.size());
        EXPECT_EQ(back, data);
        unpacker.finish();
    }
    // The three appended bytes are the probe: had the decoder taken even one byte too many, the
    // position would be past length and get would not return 'A'.
    EXPECT_EQ(in.position(), length);
    EXPECT_EQ(in.get(), 'A');
}

TEST(kolvane_decompressor, a_frozen_stream_decodes_bit_for_bit) {
    // Written by this compressor at order 6 in 2^16 bytes; it pins the
    // format: any change of the model or the coder breaks it.
    const bytes packed = {0x10, 0x06, 0xc3, 0xa0, 0xa6, 0x85, 0xc7, 0x9d, 0xf3, 0x16, 0x48, 0xbc, 0xad, 0x2f,
                          0x0d, 0x45, 0xa7, 0x87, 0xde, 0x9d, 0xdd, 0x03, 0x54, 0x8a, 0x53, 0xaf, 0x63, 0x56,
                          0x2a, 0x4c, 0x74, 0xa7, 0x5d, 0x67, 0xe6, 0x03, 0x2d, 0xa3, 0x30, 0xb0, 0x00};
    const std::string text = "abracadabra, abracadabra! the cat sat on the mat; the cat sat on the hat.";
    bytes got = decode(packed, 1000);
    EXPECT_EQ(std::string(got.begin(), got.end()), text);
}

TEST(kolvane_decompressor, damaged_data_ends_or_decodes_wrongly_but_stays_in_bounds) {
    // The fixed seed gives the same damage on every run, so a failing round can be repeated by its
    // number.
    std::mt19937 rng(11);
    bytes text;
    for (int i = 0; i < 20000; ++i) text.push_back(static_cast<std::uint8_t>("abcdefgh \n"[rng() % 10]));
    const bytes good = compress(text, 8, 16);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        bytes bad;
        switch (round % 3) {
        case 0:  // noise after valid parameters
            // Extent 16 to 18 and level 2 to 16 are all valid, so the constructor accepts them and
            // the noise reaches the decoder itself. The small extents also keep the model memory
            // at 256 KiB or less.
            bad = {static_cast<std::uint8_t>(16 + rng() % 3), static_cast<std::uint8_t>(2 + rng() % 15)};
            for (unsigned i = rng() % 3000; i > 0; --i) bad.push_back(static_cast<std::uint8_t>(rng()));
            break;
        case 1:  // flipped bytes
            bad = good;
            // The index starts at 2 to spare the parameter bytes, and the mask is 1 to 255 because
            // a mask of 0 would change nothing.
            for (int k = 0; k < 3; ++k) bad[2 + rng() % (bad.size() - 2)] ^= static_cast<std::uint8_t>(1 + rng() % 255);
            break;
        default:  // cut short
            // Keeps at least the two parameter bytes and drops at least the last byte.
            bad.assign(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(2 + rng() % (good.size() - 2)));
        }
        bool ended = false;
        // Damaged data may decode to more than the original 20000 bytes, but it has to end before
        // 8 MiB; reaching the limit leaves ended false and fails the round.
        decode(bad, 8 << 20, &ended);
        EXPECT_TRUE(ended);
    }
}

}  // namespace
