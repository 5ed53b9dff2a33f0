#include "algorithm/crypto/derive.h"

#include <gtest/gtest.h>

#include "algorithm/exception.h"
#include "algorithm/detail/md5.h"
#include "algorithm/test_streams.h"

namespace algorithm::crypto {
namespace {

using velmora::test::bytes;
using velmora::test::bytes_input;
using velmora::test::from_hex;

bytes plain(const key& k) { return bytes(k.begin(), k.end()); }

// Expected keys come from an independent model of the derivation over the
// RFC 1321 compression function with the never-reset closing rule.
TEST(derive, known_keys) {
    struct {
        std::string_view data;
        std::size_t length;
        const char* expected;
    } cases[] = {
        {"secret", 0, ""},
        {"secret", 17, "ca43e14e77ac401a35d442de8603b227f4"},  // two blocks, M = 32
        {"", 16, "c2067812e21a885e2d5a462484a40cd5"},          // an empty passphrase hashes too
        {"", 2, "c206"},                                       // check value of an empty share
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plain(derive(c.data, c.length)), from_hex(c.expected)) << c.data << " " << c.length;
    }
    EXPECT_EQ(plain(check_value(bytes{1, 2, 3, 4, 5})), from_hex("bfa9"));
}

// One round of one block is plain MD5 of the product word, the counter 0 and
// the data; the second block is not the plain MD5 of its own input, because
// the hash is never reset between blocks.
TEST(derive, one_md5_object_serves_the_whole_derivation) {
    auto md5_of = [](std::string_view text) {
        md5 fresh;
        fresh.update(text.data(), static_cast<std::uint32_t>(text.size()));
        fresh.final();
        return fresh.value();
    };
    key one_round = derive("secret", 32, 1);
    EXPECT_EQ(bytes(one_round.begin(), one_round.begin() + 16), md5_of(std::string("Velmora\0\0secret", 15)));
    EXPECT_NE(bytes(one_round.begin() + 16, one_round.end()), md5_of(std::string("Velmora\0\x10secret", 15)));
    // Longer keys extend shorter ones only within round 1.
    EXPECT_EQ(plain(derive("secret", 16, 1)), bytes(one_round.begin(), one_round.begin() + 16));
}

TEST(chopped, match_consumes_mismatch_gives_back) {
    const bytes share = {1, 2, 3, 4, 5};
    bytes_input right(bytes{0xbf, 0xa9, 0x77}, 1);  // one byte per read: the check loops
    EXPECT_TRUE(chopped(right, share));
    EXPECT_EQ(right.get(), 0x77);

    bytes_input wrong(bytes{0xbf, 0xaa, 0x77});
    EXPECT_FALSE(chopped(wrong, share));
    EXPECT_EQ(wrong.position(), 0u);
    EXPECT_EQ(wrong.get(), 0xbf);
    EXPECT_EQ(wrong.get(), 0xaa);
    EXPECT_EQ(wrong.get(), 0x77);
}

TEST(chopped, one_byte_left_is_too_short) {
    for (bytes left : {bytes{}, bytes{0xbf}}) {
        bytes_input in(left);
        try {
            chopped(in, bytes{1, 2, 3, 4, 5});
            ADD_FAILURE() << "no exception with " << left.size() << " byte(s)";
        } catch (const algorithm::exception& e) {
            EXPECT_EQ(e.what(), "input stream is too short");
            EXPECT_EQ(e.where(), "algorithm::crypto::chopped");
        }
    }
}

}  // namespace
}  // namespace algorithm::crypto
