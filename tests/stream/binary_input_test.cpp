// The bit reader, the integer code and its writer, and the big-endian
// fields.
#include "stream/binary_input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "probe.h"
#include "stream/big_endian.h"
#include "stream/bit_output.h"
#include "stream/exception.h"
#include "stream/number_coder.h"

namespace {

using velmora::test::bytes;
using velmora::test::probe_output;

// The worked examples of the code: the number, its bits in the order read,
// and the byte that holds them after align().
struct code_case {
    std::uint64_t number;
    const char* bits;
    std::uint8_t byte;
};
// Bits fill a byte from its lowest end, so "1011" gives 1 + 4 + 8 = 0x0D and "10011" gives 1 + 8 +
// 16 = 0x19.
const code_case code_cases[] = {
    {0, "01", 0x02}, {1, "001", 0x04}, {2, "1011", 0x0D}, {5, "10011", 0x19}, {7, "00001", 0x10},
};

TEST(bitcount_coder, worked_examples_both_ways) {
    for (const code_case& c : code_cases) {
        SCOPED_TRACE(c.number);
        probe_output bytes_out;
        {
            stream::bit_output bits(&bytes_out);
            stream::bitcount_code.write_number(c.number, bits);
            // Each code here is shorter than eight bits, so all its bits are still pending.
            EXPECT_EQ(bits.pending_bits(), static_cast<std::int32_t>(std::strlen(c.bits)));
            // Pads the rest of the byte with zeros and writes it out.
            bits.align();
        }
        EXPECT_EQ(bytes_out.data, bytes({c.byte}));

        stream::array_input source(&c.byte, 1);
        stream::binary_input in(&source);
        std::string read;
        for (std::size_t i = 0; i < std::strlen(c.bits); ++i) read += static_cast<char>('0' + in.read_bit());
        EXPECT_EQ(read, c.bits);
        // The first reader has used up its source, so decoding the number needs a stream of its
        // own.
        stream::array_input again(&c.byte, 1);
        stream::binary_input numbers(&again);
        EXPECT_EQ(stream::bitcount_code.read_number(numbers), c.number);
    }
}

TEST(bitcount_coder, reads_numbers_across_alignments) {
    auto data = bytes({0x19, 0x02});
    stream::array_input source(data.data(), 2);
    stream::binary_input in(&source);
    EXPECT_EQ(stream::bitcount_code.read_number(in), 5u);
    // Code 5 takes five bits of 0x19. Without align() the three left over would be read as the
    // start of the next number.
    in.align();
    EXPECT_EQ(stream::bitcount_code.read_number(in), 0u);
    in.align();
    EXPECT_EQ(source.position(), 2u);
    // The end reads as 0, just like a stored 0, so the value alone does not show that the data has
    // run out.
    EXPECT_EQ(stream::bitcount_code.read_number(in), 0u);  // at the end
}

TEST(bitcount_coder, round_trips_any_number) {
    // A fixed seed makes every run test the same numbers.
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> numbers = {0, 1, 2, 0xFFFFFFFF, 0x100000000, ~0ull - 1, ~0ull};
    // Shifting by 0 to 63 places spreads the numbers over all lengths; unshifted, nearly all would
    // be close to 64 bits long.
    for (int i = 0; i < 2000; ++i) numbers.push_back(random() >> (random() % 64));
    probe_output out;
    {
        stream::bit_output bits(&out);
        for (auto n : numbers) stream::bitcount_code.write_number(n, bits);
    }  // destruction writes out the last byte
    stream::array_input source(out.data.data(), static_cast<std::uint32_t>(out.data.size()));
    stream::binary_input in(&source);
    // Stops at the first mismatch, because one code read at the wrong length puts all later ones
    // out of step.
    for (auto n : numbers) ASSERT_EQ(stream::bitcount_code.read_number(in), n);
    // Drops the padding of the last byte, so get() can confirm that no whole byte is left over.
    in.align();
    EXPECT_EQ(in.get(), -1);
}

TEST(binary_input, end_of_source_leaves_pending_bits_alone) {
    auto data = bytes({0xFF, 0x01});
    stream::array_input source(data.data(), 2);
    stream::binary_input in(&source);
    EXPECT_EQ(in.read_bits(0), 0u);
    EXPECT_EQ(source.position(), 0u);
    in.align();  // nothing pending: reads nothing
    EXPECT_EQ(source.position(), 0u);
    EXPECT_EQ(in.read_bits(3), 7u);
    EXPECT_EQ(in.get(), 0x3F);  // 5 high bits of 0xFF, then the low 3 bits of 0x01
    EXPECT_EQ(in.pending_bits(), 5);
    EXPECT_EQ(in.get(), -1);
    EXPECT_EQ(in.pending_bits(), 5);
    // Six bits are wanted and five are left, so the read fails with all ones and takes nothing.
    EXPECT_EQ(in.read_bits(6), 0xFFFFFFFFu);
    EXPECT_EQ(in.read_bits(5), 0u);  // the 5 bits of 0x01 left over
    EXPECT_EQ(in.read_bit(), -1);
    EXPECT_EQ(in.pending_bits(), 0);
}

TEST(binary_input, bulk_read_equals_byte_reads) {
    // For every bit offset, read() and skip() give what get() gives.
    auto data = velmora::test::counting_bytes(300);
    // Offset 0 is the case on a byte boundary, where no bits have to be shifted together.
    for (std::uint32_t offset = 0; offset < 8; ++offset) {
        SCOPED_TRACE(offset);
        stream::array_input one_source(data.data(), 300);
        stream::binary_input one(&one_source);
        one.read_bits(offset);
        auto expected = velmora::test::drain(one);

        stream::array_input bulk_source(data.data(), 300);
        stream::binary_input bulk(&bulk_source);
        bulk.read_bits(offset);
        std::vector<std::uint8_t> got(400);
        // Asking for 400 bytes of a 300-byte source returns a short count. After an offset only
        // 299 whole bytes remain.
        got.resize(bulk.read(got.data(), 400));
        EXPECT_EQ(got, expected);
        // The tail too short for a byte stays pending: offset 3 leaves 5 bits, offset 0 leaves
        // none.
        EXPECT_EQ(bulk.pending_bits(), static_cast<std::int32_t>((8 - offset) % 8));

        stream::array_input skip_source(data.data(), 300);
        stream::binary_input skipping(&skip_source);
        skipping.read_bits(offset);
        EXPECT_EQ(skipping.skip(10), 10u);
        EXPECT_EQ(skipping.get(), expected[10]);
        // Skipping 10 bytes and getting one takes 11 from the source, plus the byte already opened
        // when the offset is not 0.
        EXPECT_EQ(skip_source.position(), 12u - (offset == 0));
    }
}

TEST(binary_input, refuses_unread) {
    auto data = bytes({1});
    stream::array_input source(data.data(), 1);
    stream::binary_input in(&source);
    in.get();
    EXPECT_RAISES(in.unread(std::uint8_t{1}), stream::exception, "stream::binary_input",
                  "I don't do unread()");
    EXPECT_RAISES(in.unread(data.data(), 1), stream::exception, "stream::binary_input",
                  "I don't do unread()");
    // Neither refused call moves the position.
    EXPECT_EQ(in.position(), 1u);
}

TEST(bit_output, byte_operations_follow_the_pending_bits) {
    probe_output out;
    stream::bit_output bits(&out);
    bits.write_bits(0x5, 3);
    // A byte that is only partly filled already counts in the position.
    EXPECT_EQ(bits.position(), 1u);
    auto two = bytes({0xFF, 0x00});
    bits.write(two.data(), 2);
    bits.put(0x81);
    bits.align();
    bits.write(two.data(), 2);  // on a byte boundary: straight through
    // The bits 101 fill the low end of the first byte, so 0xFF adds 0xF8 to make 0xFD and carries
    // 0x07 into the next. 0x81 is split the same way into 0x08 and 0x04, and align() writes out
    // that last piece. The final two bytes arrive unshifted.
    EXPECT_EQ(out.data, bytes({0xFD, 0x07, 0x08, 0x04, 0xFF, 0x00}));
    EXPECT_EQ(bits.position(), 6u);
}

TEST(big_endian, reads_first_byte_most_significant) {
    // The fields take 4 + 3 + 8 + 2 + 1 = 18 bytes, with no padding between them.
    auto data = bytes({0x01, 0x02, 0x03, 0x04, 0xAB, 0xCD, 0xEF, 0, 0, 0, 1, 0, 0, 0, 2, 0x12, 0x34, 0x56});
    stream::array_input source(data.data(), static_cast<std::uint32_t>(data.size()));
    stream::big_endian_input in(&source);
    EXPECT_EQ(in.read_u32(), 0x01020304u);
    EXPECT_EQ(in.read_u24(), 0xABCDEFu);
    EXPECT_EQ(in.read_u64(), 0x0000000100000002u);
    EXPECT_EQ(in.read_u16(), 0x1234u);
    EXPECT_EQ(in.read_u8(), 0x56u);
}

TEST(big_endian, writers_are_the_inverse) {
    probe_output out;
    stream::write_u16(out, 0x1234);
    stream::write_u24(out, 0xABCDEF);
    stream::write_u32(out, 0x01020304);
    stream::write_u64(out, 0x0102030405060708);
    stream::array_input source(out.data.data(), static_cast<std::uint32_t>(out.data.size()));
    stream::big_endian_input in(&source);
    EXPECT_EQ(in.read_u16(), 0x1234u);
    EXPECT_EQ(in.read_u24(), 0xABCDEFu);
    EXPECT_EQ(in.read_u32(), 0x01020304u);
    EXPECT_EQ(in.read_u64(), 0x0102030405060708u);
    // Nothing may be left over, which shows that each writer put out exactly its own width.
    EXPECT_EQ(in.get(), -1);
}

}  // namespace
