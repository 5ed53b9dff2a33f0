/*
 * Checks the crc32 class against published values and against a separate bit-by-bit calculation.
 * Each checksum follows the same order: update with the data, close with final, then read the
 * result as four bytes or as a number. The last test varies length, start offset and the split
 * into updates, none of which may change the result.
 */
#include "algorithm/crc32.h"

#include <gtest/gtest.h>

#include <random>

#include "algorithm/test_streams.h"

namespace algorithm {
namespace {

using velmora::test::bytes;
using velmora::test::to_bytes;

// Check values of CRC-32/ISO-HDLC (the CRC catalogue's "check" is the CRC of
// 123456789); stored most significant byte first.
TEST(crc32, known_values_stored_big_endian) {
    struct {
        const char* text;
        bytes stored;
    } cases[] = {
        {"", {0x00, 0x00, 0x00, 0x00}},
        {"123456789", {0xCB, 0xF4, 0x39, 0x26}},
        {"a", {0xE8, 0xB7, 0xBE, 0x43}},
        {"The quick brown fox jumps over the lazy dog", {0x41, 0x4F, 0xA3, 0x39}},
    };
    for (const auto& c : cases) {
        crc32 whole;
        bytes data = to_bytes(c.text);
        // The empty text makes this an update of zero bytes, which must leave the checksum at 0.
        whole.update(data.data(), static_cast<std::uint32_t>(data.size()));
        whole.final();
        EXPECT_EQ(whole.value(), c.stored) << c.text;

        // The same data through update_byte must agree with the block update above.
        crc32 bytewise;
        for (std::uint8_t b : data) bytewise.update_byte(b);
        bytewise.final();
        EXPECT_EQ(bytewise.value(), c.stored) << c.text;
    }
}

TEST(crc32, second_final_changes_nothing_and_reset_starts_over) {
    crc32 crc;
    bytes data = to_bytes("123456789");
    crc.update(data.data(), 9);
    crc.final();
    // Inverting the register a second time would give 0x340BC6D9 instead.
    crc.final();
    EXPECT_EQ(crc.value(), (bytes{0xCB, 0xF4, 0x39, 0x26}));
    EXPECT_EQ(crc.crc(), 0xCBF43926u);

    crc.reset();
    crc.update(data.data(), 9);
    crc.final();
    EXPECT_EQ(crc.value(), (bytes{0xCB, 0xF4, 0x39, 0x26}));
}

// The plain one-table form, one byte at a time.
std::uint32_t reference_crc(const std::uint8_t* p, std::size_t n) {
    // The register starts as all ones and is inverted at the end, so no input gives 0.
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // Takes the low bit first; 0xEDB88320 is the CRC-32 polynomial in reflected bit order,
        // applied whenever a one bit is shifted out.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

// The wide loop against the bytewise form: every length around its step,
// every alignment, and updates split at random points.
TEST(Crc32, WideUpdatesMatchTheBytewiseForm) {
    // The fixed seed repeats the same data, offsets and splits on every run, so a failure can be
    // reproduced.
    std::mt19937 generator(5);
    bytes data(5000);
    for (auto& b : data) b = static_cast<std::uint8_t>(generator());
    for (int round = 0; round < 400; ++round) {
        const std::size_t offset = generator() % 32;
        // Rounds 0 to 99 take each length from 0 to 99 once. Later lengths stay below the size
        // minus the offset, so the range never leaves the data.
        const std::size_t n = round < 100 ? static_cast<std::size_t>(round) : generator() % (data.size() - offset);
        const std::uint8_t* p = data.data() + offset;
        crc32 whole;
        std::size_t done = 0;
        while (done < n) {
            // Even rounds pass everything in one update, odd rounds in pieces of 1 to 70 bytes. A
            // piece is never empty, so the loop ends.
            const std::size_t k = round % 2 == 0 ? n - done : std::min<std::size_t>(n - done, 1 + generator() % 70);
            whole.update(p + done, static_cast<std::uint32_t>(k));
            done += k;
        }
        whole.final();
        EXPECT_EQ(whole.crc(), reference_crc(p, n)) << "offset " << offset << ", length " << n;
    }
}

}  // namespace
}  // namespace algorithm
