#include "algorithm/crypto/detail/rc4.h"

#include <gtest/gtest.h>

#include "algorithm/crypto/decrypting_input.h"
#include "algorithm/crypto/derive.h"
#include "algorithm/crypto/encrypting_output.h"
#include "algorithm/crypto/key.h"
#include "algorithm/crypto/key_writer.h"
#include "algorithm/test_streams.h"

namespace algorithm::crypto {
namespace {

using velmora::test::bytes;
using velmora::test::bytes_input;
using velmora::test::bytes_output;
using velmora::test::to_bytes;

key to_key(std::string_view text) { return key(text.begin(), text.end()); }

bytes crypted(const salted_key& keyed, bytes data) {
    rc4 cipher(keyed);
    cipher.crypt(data.data(), static_cast<std::uint32_t>(data.size()));
    return data;
}

// Key streams from RFC 6229 (40-bit key 0x0102030405, offset 0) and the
// widely published vectors Key/Plaintext, Wiki/pedia, Secret/Attack at dawn;
// the identity-permutation stream is RC4's output step run on S[x] = x.
TEST(rc4, known_key_streams) {
    struct {
        salted_key keyed;
        bytes plain;
        bytes cipher;
    } cases[] = {
        {{key{1, 2, 3, 4, 5}, key{}}, bytes(16, 0),
         {0xb2, 0x39, 0x63, 0x05, 0xf0, 0x3d, 0xc0, 0x27, 0xcc, 0xc3, 0x52, 0x4a, 0x0a, 0x11, 0x18, 0xa8}},
        {{to_key("Key"), key{}}, to_bytes("Plaintext"), {0xbb, 0xf3, 0x16, 0xe8, 0xd9, 0x40, 0xaf, 0x0a, 0xd3}},
        // The key bytes come first, then the salt's.
        {{to_key("Wi"), to_key("ki")}, to_bytes("pedia"), {0x10, 0x21, 0xbf, 0x04, 0x20}},
        {{key{}, to_key("Secret")}, to_bytes("Attack at dawn"),
         {0x45, 0xa0, 0x1f, 0x64, 0x5f, 0xc3, 0x5b, 0x38, 0x35, 0x52, 0x54, 0x4b, 0x9b, 0xf5}},
        {{key{}, key{}}, bytes(8, 0), {0x02, 0x05, 0x07, 0x0d, 0x0d, 0x17, 0x1f, 0x28}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(crypted(c.keyed, c.plain), c.cipher);
        EXPECT_EQ(crypted(c.keyed, c.cipher), c.plain);
    }
}

// One key stream over every byte in order, whether it is read, got, skipped
// or given back and read again.
TEST(decrypting_input, one_key_stream_over_read_get_and_skip) {
    const salted_key keyed{to_key("share"), to_key("salt!")};
    bytes plain = to_bytes("The quick brown fox jumps over the lazy dog");
    bytes_input source(crypted(keyed, plain), 5);
    decrypting_input in(&source, keyed);

    std::uint8_t buffer[8];
    ASSERT_EQ(in.read(buffer, 8), 5u);
    EXPECT_EQ(bytes(buffer, buffer + 5), to_bytes("The q"));
    in.unread(buffer + 4, 1);
    EXPECT_EQ(in.get(), 'q');
    EXPECT_EQ(in.skip(10), 10u);  // "uick brown"
    EXPECT_EQ(in.get(), ' ');
    EXPECT_EQ(velmora::test::drain(in, 0), to_bytes("fox jumps over the lazy dog"));
}

// The writer's way: header with check value and salt, then the encrypted
// payload; the reader's way takes it apart with chopped, the salt read and a
// decrypting input.
TEST(encrypting_output, writer_output_reads_back_through_the_reader_path) {
    const key share = {9, 8, 7, 6, 5};
    salted_key keyed = salt_key(share, share.size());
    ASSERT_EQ(keyed.salt.size(), 5u);

    bytes_output target;
    write_cipher_header(target, keyed);
    {
        encrypting_output out(&target, keyed);
        out.put('a');
        out.write(std::string("bc"));
        out.fill(3, 'd');
        bytes_input rest(to_bytes("efg"));
        out.copy_from(rest);
        out.resize(out.position() + 2);
    }
    ASSERT_EQ(target.data.size(), 2u + 5u + 11u);
    key check = check_value(share);
    EXPECT_EQ(bytes(target.data.begin(), target.data.begin() + 2), bytes(check.begin(), check.end()));

    bytes_input stored(target.data);
    ASSERT_TRUE(chopped(stored, share));
    salted_key read_back = read_salted_key(stored, share, share.size());
    EXPECT_EQ(read_back.salt, keyed.salt);
    decrypting_input in(&stored, read_back);
    bytes expected = to_bytes("abcdddefg");
    expected.resize(11, 0);
    EXPECT_EQ(velmora::test::drain(in, 4), expected);
}

TEST(salted_key, short_salt_stays_zero_and_random_salts_differ) {
    bytes_input one_byte(bytes{0x42});
    salted_key keyed = read_salted_key(one_byte, key{1}, 3);
    EXPECT_EQ(keyed.key, key{1});
    EXPECT_EQ(keyed.salt, (key{0x42, 0, 0}));

    EXPECT_TRUE(read_salted_key(one_byte, key{}, 0).salt.empty());
    // 16 random bytes twice: equal only with probability 2^-128.
    EXPECT_NE(random_bytes(16), random_bytes(16));
    EXPECT_EQ(random_bytes(7).size(), 7u);
}

}  // namespace
}  // namespace algorithm::crypto
