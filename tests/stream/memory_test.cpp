// Array, vector, multi and counting streams.
#include <gtest/gtest.h>

#include "probe.h"
#include "stream/array_stream.h"
#include "stream/counting_output.h"
#include "stream/exception.h"
#include "stream/multi_output.h"
#include "stream/vector_output.h"

namespace {

using velmora::test::bytes;
using velmora::test::probe_output;

TEST(array_input, empty_array) {
    // A null array is allowed together with length 0; each call then reports the end of data or
    // zero.
    stream::array_input in(nullptr, 0);
    std::uint8_t b;
    EXPECT_EQ(in.get(), -1);
    EXPECT_EQ(in.read(&b, 1), 0u);
    EXPECT_EQ(in.size(), 0u);
    EXPECT_EQ(in.position(), 0u);
}

TEST(array_input, reads_from_the_given_position) {
    auto data = bytes({1, 2, 3, 4, 5, 6});
    // The third argument is the start offset. Positions count from the front of the array, so the
    // input reports 2 before anything has been read.
    stream::array_input in(data.data(), 6, 2);
    EXPECT_EQ(in.position(), 2u);
    std::uint8_t got[8];
    EXPECT_EQ(in.read(got, 3), 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + 3), bytes({3, 4, 5}));
    probe_output out;
    EXPECT_EQ(in.copy_to(out), 1u);
    EXPECT_EQ(out.data, bytes({6}));
}

TEST(array_input, skip_stops_at_the_end_and_refuses_huge_counts) {
    auto data = bytes({1, 2, 3, 4, 5, 6});
    stream::array_input in(data.data(), 6, 2);
    // A count beyond the end is cut to what is left, 6 - 2 = 4.
    EXPECT_EQ(in.skip(10), 4u);
    EXPECT_EQ(in.position(), 6u);
    // 0x100000000 is 2^32, one more than a 32-bit length can hold. Such a count raises instead of
    // being cut short, and the position stays where it was.
    EXPECT_RAISES(in.skip(0x100000000ull), stream::exception, "stream::array_input",
                  "cannot skip more than the maximum array size");
    EXPECT_EQ(in.position(), 6u);
}

TEST(array_output, stores_what_fits_then_raises) {
    std::uint8_t buffer[4] = {};
    stream::array_output out(buffer, 4);
    auto six = bytes({1, 2, 3, 4, 5, 6});
    // The write is not all or nothing: the first 4 of the 6 bytes are stored and the position
    // moves to 4 before the exception. Callers that catch it find a full buffer.
    EXPECT_RAISES(out.write(six.data(), 6), stream::exception, "stream::array_output",
                  "cannot write past the end of a fixed-size buffer");
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 4), bytes({1, 2, 3, 4}));
    EXPECT_EQ(out.position(), 4u);
    EXPECT_RAISES(out.put(9), stream::exception, "stream::array_output",
                  "cannot write past the end of a fixed-size buffer");
}

TEST(array_output, resizes_only_to_its_size) {
    std::uint8_t buffer[4] = {};
    stream::array_output out(buffer, 4, 1);
    out.put(7);
    // Starting at 1, the put moves the position to 2, and 2 is the one size accepted. The loop
    // shows that even 4, the full length of the buffer, is refused.
    out.resize(2);
    for (std::uint64_t size : {0ull, 1ull, 3ull, 4ull})
        EXPECT_RAISES(out.resize(size), stream::exception, "stream::array_output",
                      "cannot resize its buffer");
    EXPECT_EQ(out.position(), 2u);
}

TEST(array_output, copy_from_needs_room_for_the_whole_input) {
    std::uint8_t buffer[4] = {};
    auto three = bytes({1, 2, 3});
    {
        stream::array_output out(buffer, 4, 1);
        stream::array_input in(three.data(), 3);
        // From offset 1 there is room for 4 - 1 = 3 bytes, exactly the size of the input.
        out.copy_from(in);
        EXPECT_EQ(out.position(), 4u);
        EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 4), bytes({0, 1, 2, 3}));
    }
    {
        stream::array_output out(buffer, 4, 2);
        stream::array_input in(three.data(), 3);
        // From offset 2 only 2 bytes fit. Unlike write, copy_from compares sizes first and raises
        // before storing anything, so the position stays at 2.
        EXPECT_RAISES(out.copy_from(in), stream::exception, "stream::array_output",
                      "input stream is too large to copy into the array");
        velmora::test::get_only_input unknown(three);
        // An input that cannot tell its size is refused as well, with the same text.
        EXPECT_RAISES(out.copy_from(unknown), stream::exception, "stream::array_output",
                      "input stream is too large to copy into the array");
        EXPECT_EQ(out.position(), 2u);
    }
}

TEST(vector_output, overwrites_then_grows) {
    std::vector<std::uint8_t> v = bytes({1, 2, 3, 4, 5});
    stream::vector_output out(v, 2);
    out.put(9);
    EXPECT_EQ(v, bytes({1, 2, 9, 4, 5}));
    auto six = bytes({10, 11, 12, 13, 14, 15});
    // The write starts at 3, so it overwrites the old 4 and 5 and appends the other four bytes,
    // giving a length of 3 + 6 = 9.
    out.write(six.data(), 6);
    EXPECT_EQ(v, bytes({1, 2, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(out.position(), 9u);
    EXPECT_EQ(out.size(), 9u);
}

TEST(vector_output, resize_grows_but_never_below_the_position) {
    std::vector<std::uint8_t> v;
    stream::vector_output out(v);
    out.write(std::string("ab"));
    out.resize(4);
    EXPECT_EQ(v, bytes({'a', 'b', 0, 0}));
    // The added zeros lie ahead of the position, which stays at 2, so growing the vector does not
    // count as writing.
    EXPECT_EQ(out.position(), 2u);
    EXPECT_RAISES(out.resize(1), stream::exception, "stream::vector_output",
                  "I do not truncate the stream");
    EXPECT_EQ(v.size(), 4u);
}

TEST(vector_output, copy_from_takes_what_the_input_delivers) {
    std::vector<std::uint8_t> v = bytes({1, 2, 3, 4, 5});
    auto data = bytes({7, 8, 9, 10});
    {
        stream::vector_output out(v, 2);
        stream::array_input in(data.data(), 4, 1);  // announces 4, delivers 3
        // The vector must end at 2 + 3 = 5 bytes, following what was delivered, and not at the 2 +
        // 4 = 6 that the announced size suggests.
        out.copy_from(in);
        EXPECT_EQ(v, bytes({1, 2, 8, 9, 10}));
        EXPECT_EQ(out.position(), 5u);
        out.copy_from(in);  // nothing left
        EXPECT_EQ(v.size(), 5u);
    }
    {
        stream::vector_output out(v, 5);
        velmora::test::get_only_input unknown(data);
        // Without a known size the copy is refused, and v keeps the contents left by the block
        // above.
        EXPECT_RAISES(out.copy_from(unknown), stream::exception, "stream::vector_output",
                      "input stream is too large to copy into the vector");
        EXPECT_EQ(v, bytes({1, 2, 8, 9, 10}));
    }
}

// Pieces of the given lengths, each into its own vector.
class pieces_output : public stream::multi_output {
public:
    // The body runs after all members are initialised, so next_file() can already use targets,
    // lengths_ and piece_. It attaches the first target before any byte is written. At most 4
    // lengths may be given, one for each element of targets.
    explicit pieces_output(std::vector<std::uint64_t> lengths) : lengths_(std::move(lengths)) {
        next_file();
    }
    void next_file() override {
        // Once the lengths are used up, the call goes to the base version, which raises the "run
        // out of files" exception the tests expect. piece_ stays unchanged, so each later attempt
        // raises again.
        if (piece_ == lengths_.size()) {
            multi_output::next_file();
            return;
        }
        attach(&targets[piece_]);
        // The limit belongs to the target just attached. piece_ advances last, so target and
        // length come from the same index.
        set_limit(lengths_[piece_++]);
    }
    probe_output targets[4];

private:
    std::vector<std::uint64_t> lengths_;
    std::size_t piece_ = 0;
};

TEST(multi_output, cuts_the_stream_into_pieces) {
    // Every way of delivering the same 5 bytes gives the same pieces.
    const auto five = bytes({1, 2, 3, 4, 5});
    struct way {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*send)(stream::output&, const std::vector<std::uint8_t>&);
    };
    const way ways[] = {
        {"write", [](stream::output& o, const std::vector<std::uint8_t>& d) { o.write(d.data(), 5); }},
        {"put", [](stream::output& o, const std::vector<std::uint8_t>& d) { for (auto b : d) o.put(b); }},
        {"string", [](stream::output& o, const std::vector<std::uint8_t>& d) {
             o.write(std::string(d.begin(), d.end()));
         }},
        {"copy_from", [](stream::output& o, const std::vector<std::uint8_t>& d) {
             stream::array_input in(d.data(), 5);
             o.copy_from(in);
         }},
    };
    for (const way& w : ways) {
        SCOPED_TRACE(w.name);
        // Bytes 1 to 3 fill the first piece, the zero-length second one is passed over without a
        // single write or put, and 4 and 5 go to the third.
        pieces_output out({3, 0, 2});
        w.send(out, five);
        EXPECT_EQ(out.targets[0].data, bytes({1, 2, 3}));
        EXPECT_TRUE(out.targets[1].writes.empty() && out.targets[1].puts == 0);
        EXPECT_EQ(out.targets[2].data, bytes({4, 5}));
        EXPECT_EQ(out.position(), 5u);
        EXPECT_EQ(out.size(), stream::unknown_size);
        // All 3 + 0 + 2 = 5 places are taken, so one more byte asks for a fourth piece and raises.
        // The position must not count the refused byte.
        EXPECT_RAISES(out.put(6), stream::exception, "stream::multi_output",
                      "I have run out of files to write");
        EXPECT_RAISES(out.write(five.data(), 1), stream::exception, "stream::multi_output",
                      "I have run out of files to write");
        EXPECT_EQ(out.position(), 5u);
    }
}

TEST(multi_output, fill_is_cut_too) {
    pieces_output out({2, 3});
    out.fill(4, 0xAB);
    EXPECT_EQ(out.targets[0].data, bytes({0xAB, 0xAB}));
    EXPECT_EQ(out.targets[1].data, bytes({0xAB, 0xAB}));
    EXPECT_EQ(out.current(), 2u);
    // One place is left in the second piece, 3 - 2 = 1. The fill stores one byte there and raises
    // on the next, so the position ends at 5 and not at 4.
    EXPECT_RAISES(out.fill(2, 0), stream::exception, "stream::multi_output",
                  "I have run out of files to write");
    EXPECT_EQ(out.targets[1].data.size(), 3u);
    EXPECT_EQ(out.position(), 5u);
}

TEST(multi_output, writes_whole_runs_to_its_targets) {
    pieces_output out({1000, 3000});
    auto data = velmora::test::counting_bytes(4000);
    out.write(data.data(), 4000);
    // Each piece receives its share in one call, so cutting at the limit does not break the data
    // into smaller writes.
    EXPECT_EQ(out.targets[0].writes, (std::vector<std::uint32_t>{1000}));
    EXPECT_EQ(out.targets[1].writes, (std::vector<std::uint32_t>{3000}));
}

TEST(counting_output, counts_everything_and_keeps_nothing) {
    stream::counting_output out;
    auto data = velmora::test::counting_bytes(100);
    out.write(data.data(), 100);
    out.fill(28, 1);
    EXPECT_EQ(out.position(), 128u);
    out.put(0);
    out.write(nullptr, 5);
    stream::array_input in(data.data(), 100, 90);
    out.copy_from(in);
    out.resize(0);
    // The sum is 100 + 28 + 1 from write, fill and put, nothing for the null buffer, and 100 - 90
    // = 10 from the copied rest. resize(0) takes nothing away.
    EXPECT_EQ(out.position(), 139u);
    EXPECT_EQ(out.size(), 139u);
}

}  // namespace
