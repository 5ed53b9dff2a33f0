// Round trips through the compressor and the decompressor.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "algorithm/exception.h"
#include "algorithm/pelamir/pelamir_streams.h"

namespace velmora::test {
namespace {

// Sends generated buffers through the compress and decompress helpers and requires the exact input
// back, over a range of extents and of write and read sizes. The later tests drive a compressor
// object directly to check its extent limits, its state after finish(), its different write calls
// and its destructor. The byte generators use fixed seeds, so a failing sample comes out the same
// on each run.
struct sample {
    const char* name;
    bytes data;
};

bytes text(std::size_t n) {
    static const char* const words[] = {"the ",   "block ",  "sorting ", "of ",   "rotations ", "gives ",
                                        "runs, ", "which ",  "move ",    "to ",   "front ",     "coding\n",
                                        "turns ", "into ",   "small ",   "values; "};
    std::mt19937 generator(7);
    bytes out;
    while (out.size() < n) {
        // The modulus has to match the number of entries in words, which is 16.
        const std::string_view w = words[generator() % 16];
        out.insert(out.end(), w.begin(), w.end());
    }
    // The last word may run past n, so the excess is cut off here.
    out.resize(n);
    return out;
}

// Machine-code-like data: short opcodes, little-endian offsets, padding.
bytes executable(std::size_t n) {
    std::mt19937 generator(11);
    bytes out;
    while (out.size() < n) {
        const std::uint32_t kind = generator() % 4;
        if (kind == 0) {
            out.push_back(0xE8);
            const std::uint32_t target = generator() % 4096;
            // Low byte first: a target of 0x0ABC is stored as BC 0A 00 00. Targets stay below
            // 4096, so the upper two bytes are zero each time.
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(target >> (8 * i)));
        } else if (kind == 1) {
            out.insert(out.end(), {0x48, 0x89, 0xE5});
        } else if (kind == 2) {
            // The count may be 0, in which case this round adds nothing and the loop simply goes
            // on.
            out.insert(out.end(), generator() % 16, 0x00);
        } else {
            out.push_back(static_cast<std::uint8_t>(generator() % 64));
        }
    }
    out.resize(n);
    return out;
}

std::vector<sample> samples() {
    bytes all(256 * 3);
    // The cast wraps at 256, so the values 0 to 255 appear three times in order.
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
    // The sizes matter at extent 10, where a block holds at most 1024 bytes: 5000 zeros need at
    // least five blocks. The 0x77 run consists of the byte that also marks a block's start, so
    // data and framing must not be confused. 4099 is 3 * 1366 + 1, which leaves the last "abc" cut
    // after its first letter.
    return {
        {"empty", {}},
        {"one byte", {0x41}},
        {"banana", to_bytes("banana")},
        {"long run", bytes(5000, 0x00)},
        {"run of the marker", bytes(3000, 0x77)},
        {"two runs", [] {
             bytes b(2500, 'a');
             b.insert(b.end(), 2500, 'b');
             return b;
         }()},
        {"period 2", repeat("ab", 4096)},
        {"period 3 cut", repeat("abc", 4099)},
        {"period 7", repeat("rotates", 3001)},
        {"all byte values", all},
        {"random", seeded_bytes(20000, 1)},
        {"text", text(30000)},
        {"executable", executable(30000)},
    };
}

// Several extents, so that most samples span many blocks at the small ones.
TEST(pelamir_round_trip, every_sample_at_several_extents) {
    for (const sample& s : samples()) {
        for (unsigned extent : {10u, 11u, 13u, 20u}) {
            SCOPED_TRACE(std::string(s.name) + ", extent " + std::to_string(extent));
            const bytes packed = compress(s.data, extent);
            EXPECT_EQ(decompress(packed), s.data);
        }
    }
}

TEST(pelamir_round_trip, every_extent) {
    bytes data = text(3000);
    const bytes noise = seeded_bytes(1500, 2);
    data.insert(data.end(), noise.begin(), noise.end());
    // The 4500 bytes need several blocks up to extent 12 (4096 bytes) and fit into one from extent
    // 13 (8192) on.
    for (unsigned extent = 10; extent <= 30; ++extent) {
        SCOPED_TRACE(extent);
        const bytes packed = compress(data, extent);
        EXPECT_EQ(packed[0], extent);
        EXPECT_EQ(decompress(packed), data);
    }
}

// Large blocks (the inverse sort walks them in parallel), written and read
// in pieces of every kind.
TEST(pelamir_round_trip, large_blocks_in_odd_pieces) {
    bytes data = text(400000);
    const bytes noise = seeded_bytes(100000, 3);
    data.insert(data.end(), noise.begin(), noise.end());
    data.insert(data.end(), 200000, 'r');
    const bytes periodic = repeat("abcabd", 150000);
    data.insert(data.end(), periodic.begin(), periodic.end());
    // Extent, bytes per write, bytes per read (0 means get() only). The 850000 bytes fit one block
    // at extent 20 but need at least 7 at 17 and 13 at 16. A read of 262145 bytes is one more than
    // four blocks of 65536, so it has to cross block ends.
    for (const auto& [extent, write_piece, read_chunk] :
         std::vector<std::tuple<unsigned, std::size_t, std::uint32_t>>{{20, 1, 0}, {17, 4097, 1000}, {16, 1 << 20, 262145}}) {
        SCOPED_TRACE(extent);
        EXPECT_EQ(decompress(compress(data, extent, write_piece), read_chunk), data);
    }
}

TEST(pelamir_round_trip, compressor_checks_its_use) {
    bytes packed;
    stream::vector_output target(packed);
    for (const unsigned extent : {0u, 9u, 31u}) {
        try {
            algorithm::pelamir::compressor coder(&target, extent);
            ADD_FAILURE() << "extent " << extent << " accepted";
        } catch (const algorithm::exception& e) {
            EXPECT_EQ(e.what(), "bad compression extent");
            EXPECT_EQ(e.where(), "algorithm::pelamir::compressor");
        }
    }
    // The refused constructors must leave the target untouched, because the next compressor writes
    // to the same vector and its extent has to be the first byte.
    EXPECT_TRUE(packed.empty());
    algorithm::pelamir::compressor coder(&target, 10);
    coder.write("abc");
    EXPECT_EQ(coder.position(), 3u);
    coder.finish();
    // A repeated finish() has to be accepted without an error.
    coder.finish();
    try {
        coder.put('d');
        ADD_FAILURE() << "write after finish accepted";
    } catch (const algorithm::exception& e) {
        EXPECT_EQ(e.what(), "compressed stream is already finished");
        EXPECT_EQ(e.where(), "algorithm::pelamir::compressor");
    }
    EXPECT_EQ(decompress(packed), to_bytes("abc"));
}

// Every way of writing goes through the compressor, none straight to its
// target.
TEST(pelamir_round_trip, every_write_is_compressed) {
    bytes packed;
    stream::vector_output target(packed);
    algorithm::pelamir::compressor coder(&target, 10);
    coder.write(std::string("text, "));
    coder.put('!');
    // With 7 bytes already written, this single call runs past the 1024-byte block limit.
    coder.fill(2000, 'z');
    const bytes tail = to_bytes("copied");
    stream::array_input source(tail.data(), static_cast<std::uint32_t>(tail.size()));
    coder.copy_from(source);
    coder.resize(coder.size() + 3);
    // The position counts uncompressed bytes: 6 + 1 + 2000 + 6 + 3 = 2016.
    EXPECT_EQ(coder.position(), 2016u);
    coder.finish();
    const std::string expected = "text, !" + std::string(2000, 'z') + "copied" + std::string(3, '\0');
    EXPECT_EQ(decompress(packed), to_bytes(expected));
}

// A compressor dropped without finish() still ends its stream.
TEST(pelamir_round_trip, destruction_finishes) {
    bytes packed;
    {
        stream::vector_output target(packed);
        // Declared after target, so it is destroyed first and its destructor can still write
        // there; packed outlives both.
        algorithm::pelamir::compressor coder(&target, 10);
        coder.write(std::string(3000, 'x'));
    }
    EXPECT_EQ(decompress(packed), bytes(3000, 'x'));
}

}  // namespace
}  // namespace velmora::test
