#include <gtest/gtest.h>

#include <memory>

#include "algorithm/crc32.h"
#include "algorithm/digest_input.h"
#include "algorithm/digest_output.h"
#include "algorithm/test_streams.h"

namespace algorithm {
namespace {

using velmora::test::bytes;
using velmora::test::bytes_input;
using velmora::test::bytes_output;
using velmora::test::to_bytes;

const bytes check_123456789 = {0xCB, 0xF4, 0x39, 0x26};

// Whatever mix of read, get, skip and unread the reader uses, every byte of
// the source is hashed exactly once.
TEST(digest_input, hashes_each_byte_once_whatever_the_reader_does) {
    bytes_input source(to_bytes("123456789"), 3);
    digest_input in(&source, std::make_unique<crc32>());
    in.start();
    std::uint8_t buffer[4];
    ASSERT_EQ(in.read(buffer, 4), 3u);  // the source delivers 3 at a time
    in.unread(buffer + 1, 2);           // 2 and 3 again, not hashed again
    EXPECT_EQ(in.get(), '2');
    EXPECT_EQ(in.skip(3), 3u);          // 3 from the pushback, then 4 and 5 read through
    EXPECT_EQ(in.get(), '6');
    EXPECT_EQ(in.read(buffer, 4), 3u);
    EXPECT_EQ(in.get(), -1);
    in.finish();
    EXPECT_EQ(in.value(), check_123456789);
    EXPECT_EQ(in.position(), 9u);
}

TEST(digest_input, start_resets_for_a_new_pass) {
    bytes_input first(to_bytes("xyz123456789"));
    digest_input in(&first, std::make_unique<crc32>());
    in.start();
    EXPECT_EQ(in.skip(3), 3u);
    in.start();
    velmora::test::drain(in, 5);
    in.finish();
    EXPECT_EQ(in.value(), check_123456789);
}

// The writer's side: what reaches the target is unchanged, and the digest
// covers every way of writing, zero bytes added by resize included.
TEST(digest_output, hashes_what_is_written_and_passes_it_on) {
    bytes_output target;
    digest_output out(&target, std::make_unique<crc32>());
    out.start();
    out.put('1');
    out.write(std::string("23"));
    out.write("45", 2);
    out.write(nullptr, 3);
    bytes_input rest(to_bytes("6789"));
    out.copy_from(rest);
    out.finish();
    EXPECT_EQ(target.data, to_bytes("123456789"));
    EXPECT_EQ(out.value(), check_123456789);
    EXPECT_EQ(out.position(), 9u);

    bytes_output zeros_target;
    digest_output zeros(&zeros_target, std::make_unique<crc32>());
    zeros.start();
    zeros.fill(3, 0);
    zeros.resize(5000);
    zeros.finish();
    crc32 expected;
    bytes five_thousand(5000, 0);
    expected.update(five_thousand.data(), 5000);
    expected.final();
    EXPECT_EQ(zeros_target.data, five_thousand);
    EXPECT_EQ(zeros.value(), expected.value());
}

}  // namespace
}  // namespace algorithm
