#include "algorithm/detail/md5.h"

#include <gtest/gtest.h>

#include <string>

#include "algorithm/test_streams.h"

namespace algorithm {
namespace {

using velmora::test::bytes;
using velmora::test::to_bytes;

std::string hex(const bytes& value) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : value) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The test suite of RFC 1321, appendix A.5, fed whole and in pieces that cross
// the 64-byte block boundary at every offset.
TEST(md5, rfc1321_test_suite) {
    struct {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        bytes data = to_bytes(c.text);
        for (std::uint32_t piece : {0u, 1u, 7u, 63u, 64u, 65u}) {
            md5 hash;
            if (piece == 0) {
                hash.update(data.data(), static_cast<std::uint32_t>(data.size()));
            } else {
                for (std::size_t at = 0; at < data.size(); at += piece)
                    hash.update(data.data() + at, static_cast<std::uint32_t>(std::min<std::size_t>(piece, data.size() - at)));
            }
            hash.final();
            EXPECT_EQ(hex(hash.value()), c.digest) << c.text << " in pieces of " << piece;
        }
    }
}

// final() resets nothing: hashing abc again after closing continues from the
// closed state. Expected value from an independent model of the RFC 1321
// compression function with this closing rule.
TEST(md5, update_after_final_continues_from_the_closed_state) {
    md5 hash;
    bytes abc = to_bytes("abc");
    hash.update(abc.data(), 3);
    hash.final();
    EXPECT_EQ(hex(hash.value()), "900150983cd24fb0d6963f7d28e17f72");
    hash.update(abc.data(), 3);
    hash.final();
    EXPECT_EQ(hex(hash.value()), "eb4df768498685e58c0f2c11b98a5da8");

    hash.reset();
    EXPECT_EQ(hash.value(), bytes(16, 0));
    hash.update_byte('a');
    hash.update_byte('b');
    hash.update_byte('c');
    hash.final();
    EXPECT_EQ(hex(hash.value()), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace algorithm
