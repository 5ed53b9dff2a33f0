// The base behaviour of stream::input (pushback, default hooks) and of
// stream::output.
#include "stream/input.h"

#include <gtest/gtest.h>

#include "probe.h"
#include "stream/exception.h"
#include "stream/output.h"

namespace {

using velmora::test::bytes;
using velmora::test::get_only_input;
using velmora::test::probe_output;

TEST(input, end_of_data_keeps_returning_minus_one) {
    get_only_input in(bytes({7}));
    EXPECT_EQ(in.get(), 7);
    EXPECT_EQ(in.get(), -1);
    EXPECT_EQ(in.get(), -1);
    std::uint8_t b;
    EXPECT_EQ(in.read(&b, 1), 0u);
    // get_only_input does not override size(), so this is the answer of the base class.
    EXPECT_EQ(in.size(), stream::unknown_size);
}

TEST(input, later_unread_comes_first) {
    get_only_input in(bytes({1, 2, 3, 4, 5, 6, 7}));
    std::uint8_t got[6];
    ASSERT_EQ(in.read(got, 6), 6u);
    const std::uint8_t abc[] = {'A', 'B', 'C'}, de[] = {'D', 'E'};
    // Six bytes were read, and 3 + 2 are given back, so the position is 6 - 5 = 1. The letters
    // differ from the bytes read at those offsets: unread hands out what it was given and only
    // counts it against the position.
    in.unread(abc, 3);
    in.unread(de, 2);
    EXPECT_EQ(in.position(), 1u);
    std::string order;
    for (int i = 0; i < 5; ++i) order += static_cast<char>(in.get());
    EXPECT_EQ(order, "DEABC");
    EXPECT_EQ(in.position(), 6u);
    EXPECT_EQ(in.get(), 7);  // then the underlying data again
}

TEST(input, unread_moves_position_back_by_its_count) {
    // 2 of 3 given-back bytes consumed, then 2 more given back: the first fits
    // in front, the second call needs a rebuild behind the pending byte.
    get_only_input in(bytes({10, 11, 12, 13, 14, 15, 16, 17}));
    std::uint8_t got[6];
    ASSERT_EQ(in.read(got, 6), 6u);
    const std::uint8_t three[] = {13, 14, 15};
    in.unread(three, 3);
    EXPECT_EQ(in.position(), 3u);
    EXPECT_EQ(in.get(), 13);
    EXPECT_EQ(in.get(), 14);
    EXPECT_EQ(in.position(), 5u);
    in.unread(std::uint8_t{14});  // fits in front
    EXPECT_EQ(in.position(), 4u);
    const std::uint8_t two[] = {12, 13};
    in.unread(two, 2);  // does not fit: rebuilt as 12 13 14 15
    EXPECT_EQ(in.position(), 2u);
    std::uint8_t rest[8];
    // Eight bytes are asked for, but only the 4 pending ones and the last 2 of the data (16 and
    // 17) are left. The single read crosses from one to the other, and the position ends at 2 + 6
    // = 8.
    ASSERT_EQ(in.read(rest, 8), 6u);
    EXPECT_EQ(std::vector<std::uint8_t>(rest, rest + 6), bytes({12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(in.position(), 8u);
}

TEST(input, unread_of_one_byte_restores_position) {
    get_only_input in(bytes({5, 6}));
    std::uint64_t before = in.position();
    std::int32_t c = in.get();
    in.unread(static_cast<std::uint8_t>(c));
    EXPECT_EQ(in.position(), before);
    EXPECT_EQ(in.get(), 5);
    EXPECT_EQ(in.get(), 6);
}

TEST(input, read_of_zero_changes_nothing) {
    get_only_input in(bytes({1, 2}));
    // A pending byte is in place so that a read of zero bytes could be caught consuming it.
    in.unread(std::uint8_t{9});
    std::uint8_t b = 0xAA;
    EXPECT_EQ(in.read(&b, 0), 0u);
    EXPECT_EQ(b, 0xAA);
    EXPECT_EQ(in.get(), 9);
    // The 9 came out of the pending bytes and the empty read asked for nothing, so do_get was
    // never reached.
    EXPECT_EQ(in.gets, 0u);
}

TEST(input, read_skip_and_copy_serve_pending_bytes_first) {
    {
        get_only_input in(bytes({1, 2, 3, 4, 5}));
        const std::uint8_t back[] = {8, 9};
        in.unread(back, 2);
        std::uint8_t got[4];
        EXPECT_EQ(in.read(got, 4), 4u);
        EXPECT_EQ(std::vector<std::uint8_t>(got, got + 4), bytes({8, 9, 1, 2}));
    }
    {
        get_only_input in(bytes({1, 2, 3, 4, 5}));
        const std::uint8_t back[] = {8, 9};
        in.unread(back, 2);
        EXPECT_EQ(in.skip(4), 4u);  // 2 pending + 2 underlying
        EXPECT_EQ(in.get(), 3);
        // The two pending bytes and 1, 2 and 3 are gone, so only 4 and 5 are left to skip.
        EXPECT_EQ(in.skip(10), 2u);
    }
    {
        get_only_input in(bytes({1, 2, 3}));
        const std::uint8_t back[] = {8, 9};
        in.unread(back, 2);
        probe_output out;
        // The count returned includes the pending bytes: 2 given back plus 3 from the data.
        EXPECT_EQ(in.copy_to(out), 5u);
        EXPECT_EQ(out.data, bytes({8, 9, 1, 2, 3}));
        EXPECT_EQ(in.get(), -1);
    }
}

TEST(input, default_skip_and_copy_work_past_the_scratch_buffer) {
    const std::size_t n = 40000;  // over two 16384-byte scratch runs
    get_only_input skipping(velmora::test::counting_bytes(n));
    // Skipping 39999 bytes leaves exactly one. Its value is 39999 % 256 = 63, so a skip that was
    // off by one would show in the next get.
    EXPECT_EQ(skipping.skip(n - 1), n - 1);
    EXPECT_EQ(skipping.get(), static_cast<int>((n - 1) % 256));
    get_only_input copying(velmora::test::counting_bytes(n));
    probe_output out;
    EXPECT_EQ(copying.copy_to(out), n);
    EXPECT_EQ(out.data, velmora::test::counting_bytes(n));
    // The last run is the remainder, 40000 - 32768 = 7232 bytes. Since n is a const with a
    // constant initialiser, the narrowing to 32 bits inside the braces is allowed; with a run-time
    // n this line would not compile.
    EXPECT_EQ(out.writes, (std::vector<std::uint32_t>{16384, 16384, n - 32768}));
}

// An output with only the required operations.
class put_only_output : public stream::output {
public:
    // Bytes are only ever appended, so the length of data doubles as the position. The write,
    // fill, resize and copy_from calls in the tests below therefore run the defaults of
    // stream::output, and their results can be read from data.
    void put(std::uint8_t b) override { data.push_back(b); }
    std::uint64_t position() override { return data.size(); }
    std::vector<std::uint8_t> data;
};

TEST(output, write_of_null_buffer_writes_nothing) {
    put_only_output out;
    // A null buffer adds nothing even with a count of 5, so "ab" becomes the start of the data.
    out.write(nullptr, 5);
    out.write(std::string("ab"));
    out.fill(3, 7);
    EXPECT_EQ(out.data, bytes({'a', 'b', 7, 7, 7}));
}

TEST(output, resize_grows_but_never_truncates) {
    put_only_output out;
    out.write(std::string("abc"));
    out.resize(3);
    EXPECT_EQ(out.data.size(), 3u);
    // Growing from 3 to 5 appends two zero bytes, whereas the resize to the current length above
    // changed nothing.
    out.resize(5);
    EXPECT_EQ(out.data, bytes({'a', 'b', 'c', 0, 0}));
    // 4 is below the 5 bytes already written, so the call raises and must leave all 5 in place.
    EXPECT_RAISES(out.resize(4), stream::exception, "stream::output",
                  "resize() does not truncate the stream");
    EXPECT_EQ(out.data.size(), 5u);
}

TEST(output, copy_from_appends_the_rest_of_the_input) {
    get_only_input in(bytes({1, 2, 3}));
    // The 1 is consumed before the copy, so copy_from must start at 2. The 0 put into the output
    // beforehand checks that the copy is added behind existing data.
    in.get();
    put_only_output out;
    out.put(0);
    out.copy_from(in);
    EXPECT_EQ(out.data, bytes({0, 2, 3}));
}

}  // namespace
