// Read-ahead, write-behind and progress filters.
#include "stream/buffered_stream.h"

#include <gtest/gtest.h>

#include "probe.h"
#include "stream/progress_input.h"

namespace {

using velmora::test::bytes;
using velmora::test::counting_bytes;
using velmora::test::probe_input;
using velmora::test::probe_output;

using reads = std::vector<std::uint32_t>;

TEST(buffered_input, reads_the_source_in_blocks) {
    probe_input source(counting_bytes(20));
    stream::buffered_input in(&source, 8);
    EXPECT_EQ(velmora::test::drain(in), counting_bytes(20));
    EXPECT_EQ(source.reads, (reads{8, 8, 4, 0}));  // the 21st get() reads 0 bytes
    // The position counts the bytes handed out, not those read ahead.
    EXPECT_EQ(in.position(), 20u);
}

TEST(buffered_input, large_reads_bypass_the_buffer) {
    struct read_case {
        std::uint32_t first;
        reads source_reads;
    };
    // With a capacity of 8 the border is 4 bytes: a read of 4 goes to the source as it is, while a
    // read of 3 fetches a block of 8 and leaves 5 for later.
    const read_case cases[] = {
        {12, {12}},  // at least half the capacity: straight into the caller's buffer
        {4, {4}},
        {3, {8}},    // below: one refill
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.first);
        probe_input source(counting_bytes(20));
        stream::buffered_input in(&source, 8);
        std::uint8_t got[20];
        ASSERT_EQ(in.read(got, c.first), c.first);
        EXPECT_EQ(std::vector<std::uint8_t>(got, got + c.first), counting_bytes(c.first));
        EXPECT_EQ(source.reads, c.source_reads);
        EXPECT_EQ(in.position(), c.first);
        // Each byte's value is its index, so this shows that the next read continues right behind
        // the first, whichever way that one went.
        EXPECT_EQ(in.get(), static_cast<int>(c.first));
    }
}

// Three calls of get() make the buffer take 8 bytes from the source. Giving back the other 5 puts
// the source at 3, so that others can go on reading it directly. The destructor does the same as
// release().
TEST(buffered_input, release_gives_unused_bytes_back) {
    for (bool by_destruction : {false, true}) {
        SCOPED_TRACE(by_destruction);
        probe_input source(counting_bytes(20));
        {
            stream::buffered_input in(&source, 8);
            for (int i = 0; i < 3; ++i) in.get();
            if (!by_destruction) {
                in.release();
                EXPECT_EQ(in.position(), 3u);
            }
        }
        // Checked after the inner block, when the buffer has been destroyed in either case.
        EXPECT_EQ(source.position(), 3u);
        EXPECT_EQ(source.get(), 3);
    }
}

TEST(buffered_input, unread_grows_the_read_ahead) {
    probe_input source(counting_bytes(20));
    stream::buffered_input in(&source, 8);
    in.get();
    // The place freed by get() takes the byte back, so the buffer need not grow.
    in.unread(std::uint8_t{0});  // fits in front
    EXPECT_EQ(in.position(), 0u);
    const std::uint8_t two[] = {0xA0, 0xA1};
    in.unread(two, 2);  // rebuilt: 2 + 8 bytes
    // Two bytes were pushed back before the start, so the unsigned position wraps below zero.
    // Reading ten bytes brings it to 8 again.
    EXPECT_EQ(in.position(), static_cast<std::uint64_t>(-2));
    std::uint8_t got[10];
    ASSERT_EQ(in.read(got, 10), 10u);
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + 10), bytes({0xA0, 0xA1, 0, 1, 2, 3, 4, 5, 6, 7}));
    // All ten bytes came from the grown buffer, without another read of the source.
    EXPECT_EQ(source.reads, (reads{8}));
    EXPECT_EQ(in.position(), 8u);
    EXPECT_EQ(in.get(), 8);
}

TEST(buffered_input, copy_to_sends_the_buffered_bytes_first) {
    probe_input source(counting_bytes(20));
    stream::buffered_input in(&source, 8);
    in.get();
    probe_output out;
    // The 19 bytes are the 7 still in the buffer and the 12 not yet read.
    EXPECT_EQ(in.copy_to(out), 19u);
    auto all = counting_bytes(20);
    EXPECT_EQ(out.data, std::vector<std::uint8_t>(all.begin() + 1, all.end()));
}

TEST(buffered_output, collects_small_writes) {
    probe_output target;
    stream::buffered_output out(&target, 4);
    for (int i = 0; i < 4; ++i) out.put(static_cast<std::uint8_t>(i));
    // A full buffer is not written at once; only the next byte that finds no room sends it out.
    EXPECT_TRUE(target.writes.empty());
    out.put(4);
    EXPECT_EQ(target.writes, (reads{4}));
    // The position includes the byte that is still waiting in the buffer.
    EXPECT_EQ(out.position(), 5u);
    out.flush();
    EXPECT_EQ(target.writes, (reads{4, 1}));
    EXPECT_EQ(target.data, counting_bytes(5));
}

TEST(buffered_output, large_writes_go_straight_through) {
    probe_output target;
    stream::buffered_output out(&target, 4);
    out.put(0xFF);
    auto ten = counting_bytes(10);
    out.write(ten.data(), 10);
    // The single waiting byte goes first to keep the order, then the ten go through in one write
    // without being copied in pieces of four.
    EXPECT_EQ(target.writes, (reads{1, 10}));
    out.write(ten.data(), 3);
    out.write(ten.data(), 2);  // does not fit beside the 3: flushes them first
    EXPECT_EQ(target.writes, (reads{1, 10, 3}));
    // 1 + 10 + 3 bytes have reached the target and 2 are still collected.
    EXPECT_EQ(out.position(), 16u);
}

TEST(buffered_output, every_way_out_keeps_the_order) {
    // The collected bytes reach the target before whatever comes next.
    auto tail = bytes({7, 8});
    // Plain function pointers allow no captures, so the tail bytes are passed in as an argument.
    const std::pair<const char*, void (*)(stream::buffered_output&, const std::vector<std::uint8_t>&)> ways[] = {
        {"destructor", [](stream::buffered_output&, const std::vector<std::uint8_t>&) {}},
        {"sync", [](stream::buffered_output& o, const std::vector<std::uint8_t>&) { o.sync(); }},
        {"close", [](stream::buffered_output& o, const std::vector<std::uint8_t>&) { o.close(); }},
        {"copy_from", [](stream::buffered_output& o, const std::vector<std::uint8_t>& t) {
             stream::array_input in(t.data(), 2);
             o.copy_from(in);
         }},
        {"fill", [](stream::buffered_output& o, const std::vector<std::uint8_t>&) { o.fill(2, 7); }},
    };
    for (auto& [name, way] : ways) {
        SCOPED_TRACE(name);
        probe_output target;
        {
            // The inner block destroys the buffer before the target is checked. In the
            // "destructor" row that is the only thing that writes the bytes out.
            stream::buffered_output out(&target, 4);
            out.write(std::string("abc"));
            way(out, tail);
        }
        auto expected = bytes({'a', 'b', 'c'});
        if (std::string(name) == "copy_from") expected.insert(expected.end(), {7, 8});
        if (std::string(name) == "fill") expected.insert(expected.end(), {7, 7});
        EXPECT_EQ(target.data, expected);
    }
}

TEST(buffered_output, resize_below_the_flushed_bytes_drops_the_collected) {
    probe_output target;
    stream::buffered_output out(&target, 8);
    out.write(std::string("abcd"));
    out.flush();
    out.write(std::string("ef"));
    out.resize(8);  // above: flushed first, then grown by the target
    EXPECT_EQ(target.data, bytes({'a', 'b', 'c', 'd', 'e', 'f', 0, 0}));
    // Growing the target does not move the position, which stays behind the six bytes written.
    EXPECT_EQ(out.position(), 6u);
}

// A target whose writes fail on demand.
class failing_output : public probe_output {
public:
    using probe_output::write;
    // Throws before anything is recorded, so a failed write leaves the target unchanged.
    void write(const void* buffer, std::uint32_t count) override {
        if (fail) throw std::runtime_error("disk full");
        probe_output::write(buffer, count);
    }
    bool fail = true;
};

TEST(buffered_output, failed_flush_keeps_the_bytes) {
    failing_output target;
    {
        stream::buffered_output out(&target, 4);
        out.write(std::string("ab"));
        EXPECT_THROW(out.flush(), std::runtime_error);
        // The bytes still count after the failure, and the next flush() writes them once, neither
        // lost nor doubled.
        EXPECT_EQ(out.position(), 2u);
        target.fail = false;
        out.flush();
        EXPECT_EQ(target.data, bytes({'a', 'b'}));
        out.put('c');
        // Makes the flush in the destructor fail. No exception may leave the destructor, so the
        // "c" is lost and the target stays at two bytes.
        target.fail = true;
    }  // the destructor's failing flush is swallowed
    EXPECT_EQ(target.data.size(), 2u);
}

class recording_observer : public stream::progress_observer {
public:
    // Keeps each reported position, so tests can check both the values and how often they came.
    void progress(std::uint64_t position) override { told.push_back(position); }
    std::vector<std::uint64_t> told;
};

TEST(progress_input, reports_every_step_and_once_at_the_end) {
    probe_input source(counting_bytes(10));
    recording_observer observer;
    {
        stream::progress_input in(&source, &observer, 0, 4);
        EXPECT_EQ(velmora::test::drain(in), counting_bytes(10));
        EXPECT_EQ(observer.told, (std::vector<std::uint64_t>{4, 8}));
        // Reading to the end does not report the last 2 bytes, which are less than a step;
        // finish() does. The second call adds nothing, and neither does the destructor.
        in.finish();
        in.finish();
    }
    EXPECT_EQ(observer.told, (std::vector<std::uint64_t>{4, 8, 10}));
}

TEST(progress_input, skips_count_without_reporting) {
    probe_input source(counting_bytes(20));
    recording_observer observer;
    // Counting starts at 100. Skipping 6 bytes passes a whole step silently, and the read of 3
    // then reports the position actually reached, 109, not a multiple of the step.
    stream::progress_input in(&source, &observer, 100, 4);
    std::uint8_t got[3];
    EXPECT_EQ(in.skip(6), 6u);
    EXPECT_TRUE(observer.told.empty());
    EXPECT_EQ(in.read(got, 3), 3u);  // crosses the step
    EXPECT_EQ(observer.told, (std::vector<std::uint64_t>{109}));
    EXPECT_EQ(in.position(), 109u);
}

// A null observer turns off the reports but not the counting, which starts at 1000 and goes back
// by one on unread().
TEST(progress_input, works_without_observer) {
    probe_input source(counting_bytes(5));
    stream::progress_input in(&source, nullptr, 1000, 2);
    EXPECT_EQ(velmora::test::drain(in).size(), 5u);
    EXPECT_EQ(in.position(), 1005u);
    in.unread(std::uint8_t{4});
    EXPECT_EQ(in.position(), 1004u);
    in.finish();
}

}  // namespace
