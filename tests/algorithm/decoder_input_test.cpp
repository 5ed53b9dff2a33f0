/*
 * Checks a buffering decoder base with a stub whose bytes follow from their index, so a lost,
 * repeated or reordered byte shows up as a wrong value. Reads, gets, skips and copies are served
 * from decoded bytes. When those run short the base calls produce, which appends to out_ and
 * returns how many bytes it added, 0 meaning the end. The stub logs its calls, so the tests also
 * pin how often and for how much the base asks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "algorithm/decoder_input.h"
#include "stream/output.h"

namespace {

// Already at its end from the start: counting_decoder makes its bytes itself and reads nothing
// from its source.
class no_input : public stream::input {
protected:
    std::int32_t do_get() override { return -1; }
    std::uint64_t do_position() override { return 0; }
};

class string_output : public stream::output {
public:
    std::string bytes;
    void put(std::uint8_t byte) override { bytes.push_back(static_cast<char>(byte)); }
    std::uint64_t position() override { return bytes.size(); }
};

// "Decodes" the bytes i mod 251 for i below `length`, in portions that may
// exceed what was asked for (as a decompressor finishing its last symbol).
class counting_decoder : public algorithm::decoder_input {
public:
    counting_decoder(std::uint64_t length, std::uint32_t overshoot = 0)
        : decoder_input(&source_), length_(length), overshoot_(overshoot) {}
    int calls = 0;
    std::vector<std::uint32_t> asked;

    static std::uint8_t byte_at(std::uint64_t i) { return static_cast<std::uint8_t>(i % 251); }

protected:
    std::uint32_t produce(std::uint32_t count) override {
        ++calls;
        asked.push_back(count);
        // Marking the start first makes the difference below the number of bytes added by this
        // call alone, which may be below or above count.
        out_.mark = out_.position();
        std::uint64_t want = std::uint64_t{count} + overshoot_;
        while (made_ < length_ && want-- > 0) out_.put(byte_at(made_++));
        return static_cast<std::uint32_t>(out_.position() - out_.mark);
    }

private:
    no_input source_;
    std::uint64_t length_;
    std::uint32_t overshoot_;
    // Kept across calls so that each portion resumes at the next index; once it reaches length_,
    // further calls return 0.
    std::uint64_t made_ = 0;
};

TEST(decoder_input, byte_by_byte_reading_decodes_in_whole_portions) {
    const std::uint64_t length = 2 * algorithm::decoder_input::portion + 1000;
    // With 7 extra bytes per call, two calls leave 1000 - 14 = 986 bytes for the third. The end is
    // not remembered, so each get after it calls produce again.
    counting_decoder dec(length, 7);
    for (std::uint64_t i = 0; i < length; ++i) {
        ASSERT_EQ(dec.get(), counting_decoder::byte_at(i)) << i;
    }
    EXPECT_EQ(dec.position(), length);
    EXPECT_EQ(dec.get(), -1);
    EXPECT_EQ(dec.get(), -1);
    EXPECT_EQ(dec.calls, 5);  // three portions, then 0, then 0 again
    for (std::uint32_t n : dec.asked) EXPECT_EQ(n, algorithm::decoder_input::portion);
}

TEST(decoder_input, read_refills_per_shortage_and_returns_the_rest_at_the_end) {
    const std::uint64_t length = 600000;
    counting_decoder dec(length, 3);
    std::vector<std::uint8_t> got(700000);
    // 300000 needs two portions; the next 300000 the rest, then less.
    EXPECT_EQ(dec.read(got.data(), 300000), 300000u);
    EXPECT_EQ(dec.calls, 2);
    EXPECT_EQ(dec.read(got.data() + 300000, 400000), 300000u);
    EXPECT_EQ(dec.read(got.data(), 10), 0u);
    for (std::uint64_t i = 0; i < length; ++i) ASSERT_EQ(got[i], counting_decoder::byte_at(i)) << i;
    EXPECT_EQ(dec.position(), length);
}

TEST(decoder_input, skip_unread_and_copy_to_work_on_decoded_bytes) {
    counting_decoder dec(300000);
    EXPECT_EQ(dec.skip(262143), 262143u);
    EXPECT_EQ(dec.get(), counting_decoder::byte_at(262143));
    EXPECT_EQ(dec.get(), counting_decoder::byte_at(262144));  // from the second portion
    // The pushed-back value differs from the decoded byte, which proves that get returns what was
    // given back. Position steps back by one and then forward again.
    dec.unread(std::uint8_t{42});
    EXPECT_EQ(dec.position(), 262144u);
    EXPECT_EQ(dec.get(), 42);
    EXPECT_EQ(dec.position(), 262145u);
    string_output rest;
    EXPECT_EQ(dec.copy_to(rest), 300000u - 262145u);
    EXPECT_EQ(static_cast<std::uint8_t>(rest.bytes[0]), counting_decoder::byte_at(262145));
    EXPECT_EQ(dec.skip(5), 0u);
    EXPECT_EQ(dec.size(), stream::unknown_size);
}

TEST(decoder_input, an_empty_decoding_ends_at_once) {
    counting_decoder dec(0);
    std::uint8_t b[4];
    EXPECT_EQ(dec.read(b, 4), 0u);
    EXPECT_EQ(dec.get(), -1);
    EXPECT_EQ(dec.position(), 0u);
}

}  // namespace
