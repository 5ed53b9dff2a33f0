#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

#include "algorithm/converter_input.h"
#include "algorithm/converter_output.h"
#include "algorithm/ppc_converter.h"
#include "algorithm/test_streams.h"
#include "algorithm/x86_converter.h"
#include "support/temp_dir.h"

namespace algorithm {
namespace {

using velmora::test::bytes;
using velmora::test::bytes_input;
using velmora::test::bytes_output;
using velmora::test::drain;

using make_converter = std::function<std::unique_ptr<branch_converter>(bool encoding)>;

const make_converter x86 = [](bool encoding) { return std::make_unique<x86_converter>(encoding); };
const make_converter ppc = [](bool encoding) { return std::make_unique<ppc_converter>(encoding); };

// The whole stream in one call of the core function: the reference that
// every way of cutting the stream into buffers must reproduce.
bytes one_call(const make_converter& make, bool encoding, bytes data) {
    make(encoding)->convert(data.data(), static_cast<std::uint32_t>(data.size()));
    return data;
}

bytes through_input(const make_converter& make, bool encoding, const bytes& data, std::uint32_t source_piece,
                    std::uint32_t read_piece) {
    bytes_input source(data, source_piece);
    converter_input in(&source, make(encoding));
    return drain(in, read_piece);
}

bytes through_output(const make_converter& make, const bytes& data, std::size_t seed) {
    bytes_output target;
    converter_output out(&target, make(true));
    std::minstd_rand pieces(static_cast<std::uint32_t>(seed));
    for (std::size_t at = 0; at < data.size();) {
        std::size_t n = std::min<std::size_t>(data.size() - at, pieces() % 300);
        if (n == 1) {
            out.put(data[at]);
        } else {
            out.write(data.data() + at, static_cast<std::uint32_t>(n));
            if (n % 7 == 0) out.flush();  // a flush must not change the result
        }
        at += n;
    }
    out.finish();
    return target.data;
}

bytes own_executable() {
#ifdef _WIN32
    const char* name = VELMORA_BUILD_DIR "/tests/test_algorithm.exe";
#else
    const char* name = VELMORA_BUILD_DIR "/tests/test_algorithm";
#endif
    std::string file = velmora::test::read_file(name);
    return bytes(file.begin(), file.end());
}

bytes crafted(std::uint32_t seed, std::size_t size, const std::vector<std::uint8_t>& alphabet) {
    std::mt19937 random(seed);
    bytes out(size);
    for (auto& b : out) {
        std::uint32_t r = random();
        b = r % 8 == 7 ? static_cast<std::uint8_t>(r >> 8) : alphabet[(r >> 3) % alphabet.size()];
    }
    return out;
}

// Encoding then decoding restores every byte, and neither direction depends
// on how the stream is cut: pieces of every size from the source, reads of
// every size (or get() alone), writes of random sizes with flushes between.
TEST(converter_streams, round_trip_is_exact_whatever_the_buffer_boundaries) {
    bytes executable = own_executable();
    ASSERT_GT(executable.size(), 100000u) << "could not read the test executable";
    struct {
        const char* name;
        const make_converter* make;
        bytes data;
        bool changes;
    } cases[] = {
        {"x86: this test executable", &x86, executable, true},
        {"x86: E8 and E9 runs", &x86, crafted(1, 20000, {0xE8, 0xE9, 0x00, 0xFF, 0x01, 0xFE}), true},
        {"x86: only E8", &x86, bytes(1000, 0xE8), false},  // no target byte qualifies
        {"x86: E8 00 00 00 00 repeated", &x86, crafted(2, 5000, {0xE8, 0x00, 0x00, 0x00, 0x00}), true},
        {"ppc: branch words", &ppc, crafted(3, 20000, {0x48, 0x4B, 0x00, 0xFF, 0x01, 0xC0, 0x3F}), true},
    };
    for (const auto& c : cases) {
        const make_converter& make = *c.make;
        bytes encoded = one_call(make, true, c.data);
        EXPECT_EQ(encoded != c.data, c.changes) << c.name;
        EXPECT_EQ(one_call(make, false, encoded), c.data) << c.name;

        EXPECT_EQ(through_output(make, c.data, 1), encoded) << c.name;
        const bool big = c.data.size() > 50000;  // byte-wise passes over it are slow and add nothing
        EXPECT_EQ(through_input(make, true, c.data, big ? 4096 : 3, big ? 4096 : 0), encoded) << c.name;
        for (auto [source_piece, read_piece] : {std::pair{1u, 1u}, {5u, 0u}, {7u, 64u}, {65536u, 65536u},
                                                {0xFFFFFFFFu, 1u << 22}}) {
            if (big && (source_piece < 7 || read_piece < 7)) continue;
            EXPECT_EQ(through_input(make, false, encoded, source_piece, read_piece), c.data)
                << c.name << " source " << source_piece << " reads " << read_piece;
        }
    }
}

// The tail of a stream (5 bytes for x86, 3 for PowerPC) is never converted,
// so short streams come out unchanged.
TEST(converter_streams, the_last_bytes_are_never_converted) {
    const bytes call = {0xE8, 0x00, 0x00, 0x00, 0x00};
    struct {
        bytes in;
        bytes out;
    } cases[] = {
        {call, call},
        {{0x90, 0x90, 0x90, 0x90, 0x90, 0xE8, 0x00, 0x00, 0x00, 0x00}, {0x90, 0x90, 0x90, 0x90, 0x90, 0xE8, 0x00, 0x00, 0x00, 0x00}},
        {{0xE8, 0x00, 0x00, 0x00, 0x00, 0x90}, {0xE8, 0xFA, 0xFF, 0xFF, 0xFF, 0x90}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(through_input(x86, false, c.in, 1, 0), c.out);
        EXPECT_EQ(through_input(x86, false, c.in, 100, 100), c.out);
    }
    const bytes branch = {0x48, 0x00, 0x00, 0x11};
    EXPECT_EQ(through_input(ppc, true, bytes(branch.begin(), branch.begin() + 3), 1, 0), bytes(branch.begin(), branch.begin() + 3));
    EXPECT_EQ(through_input(ppc, true, branch, 1, 0), (bytes{0x48, 0x00, 0x00, 0x11}));  // at 0: unchanged target
    bytes at_4 = {0, 0, 0, 0, 0x48, 0x00, 0x00, 0x10};
    EXPECT_EQ(through_input(ppc, true, at_4, 1, 0), (bytes{0, 0, 0, 0, 0x48, 0x00, 0x00, 0x14}));
}

// A writer that forgets finish() loses nothing: destruction finishes.
TEST(converter_streams, output_finishes_when_destroyed) {
    bytes_output target;
    {
        converter_output out(&target, x86(true));
        out.write(std::string("\xE8\xFA\xFF\xFF\xFF\x90", 6));
        EXPECT_EQ(out.position(), 6u);
        out.flush();
        EXPECT_EQ(target.data.size(), 5u);  // the last byte waits for what follows
    }
    EXPECT_EQ(target.data, (bytes{0xE8, 0x00, 0x00, 0x00, 0x00, 0x90}));
}

// get(), read(), skip() and unread() mixed: bytes are converted once, in
// stream order, and position() counts what was handed out.
TEST(converter_streams, mixed_reads_convert_each_byte_once) {
    bytes data = crafted(4, 3000, {0xE8, 0xE9, 0x00, 0xFF});
    bytes expected = one_call(x86, false, data);
    bytes_input source(data, 11);
    converter_input in(&source, x86(false));
    bytes got;
    std::uint8_t piece[40];
    for (int round = 0; got.size() < data.size(); ++round) {
        switch (round % 4) {
        case 0: {
            std::int32_t b = in.get();
            ASSERT_NE(b, -1);
            got.push_back(static_cast<std::uint8_t>(b));
            break;
        }
        case 1: {
            std::uint32_t r = in.read(piece, 1 + round % 37);
            got.insert(got.end(), piece, piece + r);
            in.unread(piece + r - r / 2, r / 2);
            got.resize(got.size() - r / 2);
            break;
        }
        case 2: {
            std::uint64_t k = in.skip(round % 9);
            got.insert(got.end(), expected.begin() + static_cast<std::ptrdiff_t>(got.size()),
                       expected.begin() + static_cast<std::ptrdiff_t>(got.size() + k));
            break;
        }
        default:
            EXPECT_EQ(in.position(), got.size());
            break;
        }
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(in.get(), -1);
}

}  // namespace
}  // namespace algorithm
