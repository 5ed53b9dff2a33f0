// The transform interface and the copy pump.
#include "stream/transform.h"

#include <gtest/gtest.h>


#include "probe.h"
#include "stream/counting_output.h"
#include "stream/exception.h"
#include "stream/multi_output.h"

namespace {

using velmora::test::counting_bytes;
using velmora::test::probe_input;
using velmora::test::probe_output;

TEST(transform, base_raises_for_both_operations) {
    stream::transform t;
    probe_input in({});
    probe_output out;
    EXPECT_RAISES(t.process_partial(in, out, 5), stream::exception, "stream::transform",
                  "partial stream processing is not implemented");
    EXPECT_RAISES(t.process_full(in, out), stream::exception, "stream::transform",
                  "full stream processing is not implemented");
}

TEST(copy_transform, copies_up_to_the_limit) {
    // One run of the copy: how many bytes the source holds, the limit, and what must come back.
    // source_reads is compared with the writes too, so it fixes the run sizes as well as the
    // total.
    struct copy_case {
        const char* name;
        std::size_t input;
        std::uint64_t limit;
        std::uint64_t copied;
        std::vector<std::uint32_t> source_reads;
    };
    // With runs of 16, 40 bytes arrive as 16, 16 and 8, and one more read of 0 finds the end. A
    // limit that is reached ends the copy without that last read: 20 gives 16, then 4. A limit of
    // 0 still makes one read and one write, both of 0 bytes.
    const copy_case cases[] = {
        {"full, empty input", 0, stream::no_limit, 0, {0}},
        {"full", 40, stream::no_limit, 40, {16, 16, 8, 0}},
        {"limit 0", 40, 0, 0, {0}},
        {"limit above the input", 40, 100, 40, {16, 16, 8, 0}},
        {"limit inside the input", 40, 20, 20, {16, 4}},
        {"limit at a run boundary", 40, 32, 32, {16, 16}},
    };
    for (const copy_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = counting_bytes(c.input);
        probe_input in(data);
        probe_output out;
        out.put(0xEE);  // the result counts only this call's bytes
        stream::copy_transform copy(16);
        std::uint64_t copied = c.limit == stream::no_limit ? copy.process_full(in, out)
                                                           : copy.process_partial(in, out, c.limit);
        EXPECT_EQ(copied, c.copied);
        EXPECT_EQ(in.reads, c.source_reads);
        EXPECT_EQ(out.writes, c.source_reads);  // each run written as read, the last one of 0
        EXPECT_EQ(out.data.size(), 1 + c.copied);
        EXPECT_TRUE(std::equal(out.data.begin() + 1, out.data.end(), data.begin()));
    }
}

// A source that hands out at most 5 bytes per read although more follow.
class trickle_input : public probe_input {
public:
    using probe_input::probe_input;

protected:
    std::uint32_t do_read(void* buffer, std::uint32_t count) override {
        return probe_input::do_read(buffer, std::min<std::uint32_t>(count, 5));
    }
};

// The limit of 23 lies beyond the first short read: a copy that took 5 bytes out of 16 for the end
// would return 5.
TEST(copy_transform, short_reads_are_not_the_end) {
    trickle_input in(counting_bytes(30));
    probe_output out;
    stream::copy_transform copy(16);
    EXPECT_EQ(copy.process_partial(in, out, 23), 23u);
    EXPECT_EQ(out.data, counting_bytes(23));
    // 30 - 23 leaves 7 bytes, which shows that the copy took nothing beyond its limit. At 5 bytes
    // a read, they need at least two reads.
    std::uint8_t rest[10];
    EXPECT_EQ(stream::read_fully(in, rest, 10), 7u);  // loops too, up to the end
}

TEST(copy_transform, limit_beyond_four_gigabytes) {
    // A source that never ends (its bytes are whatever the buffer held),
    // into a counting output.
    class endless : public stream::input {
    protected:
        // Leaves the buffer untouched, so that passing over 4 GiB costs no filling; only the
        // position moves.
        std::uint32_t do_read(void*, std::uint32_t count) override {
            at_ += count;
            return count;
        }
        std::int32_t do_get() override { return ++at_, 0; }
        std::uint64_t do_position() override { return at_; }
        std::uint64_t at_ = 0;
    } in;
    stream::counting_output out;
    stream::copy_transform copy(65536);
    // The low 32 bits of this limit are 5, so a count cut to 32 bits anywhere on the way would
    // show. The ull suffix makes the shift 64 bits wide.
    const std::uint64_t limit = (1ull << 32) + 5;
    EXPECT_EQ(copy.process_partial(in, out, limit), limit);
    EXPECT_EQ(in.position(), limit);
}

// Pieces of 1000 and 2000 bytes into counting outputs.
class two_pieces : public stream::multi_output {
public:
    two_pieces() {
        attach(&first);
        set_limit(1000);
    }
    // Goes from the first piece to the second; with no third piece, a further call is left to the
    // base class.
    void next_file() override {
        if (attached() == &first) {
            attach(&second);
            set_limit(2000);
        } else {
            multi_output::next_file();
        }
    }
    stream::counting_output first, second;
};

TEST(copy_transform, counts_through_a_splitting_output) {
    two_pieces out;
    auto data = counting_bytes(1000);
    // Fills the first piece exactly, so the 500 copied bytes must land in the second. The output
    // has then taken 1500 bytes in all, but the copy reports its own 500.
    out.write(data.data(), 1000);
    probe_input in(counting_bytes(500));
    stream::copy_transform copy(65536);
    EXPECT_EQ(copy.process_full(in, out), 500u);
    EXPECT_EQ(out.second.position(), 500u);
}

}  // namespace
