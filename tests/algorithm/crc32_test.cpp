#include "algorithm/crc32.h"

#include <gtest/gtest.h>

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
        whole.update(data.data(), static_cast<std::uint32_t>(data.size()));
        whole.final();
        EXPECT_EQ(whole.value(), c.stored) << c.text;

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
    crc.final();
    EXPECT_EQ(crc.value(), (bytes{0xCB, 0xF4, 0x39, 0x26}));
    EXPECT_EQ(crc.crc(), 0xCBF43926u);

    crc.reset();
    crc.update(data.data(), 9);
    crc.final();
    EXPECT_EQ(crc.value(), (bytes{0xCB, 0xF4, 0x39, 0x26}));
}

}  // namespace
}  // namespace algorithm
