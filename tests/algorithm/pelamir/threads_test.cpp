// The codec on several threads: the same compressed bytes for every thread
// count, the same decoded bytes and errors at the same points, and readers
// that stop at any point.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "algorithm/exception.h"
#include "algorithm/pelamir/detail/ordered_pool.h"
#include "algorithm/pelamir/pelamir_streams.h"
#include "algorithm/pelamir/threads.h"
#include "un/thread.h"

namespace velmora::test {
namespace {

// Words, noise, a run and a periodic stretch, so that blocks differ in kind.
bytes mixed(std::size_t n, std::uint32_t seed) {
    static const char* const words[] = {"sorted ", "rotations ", "of ", "blocks\n", "run ", "on ", "threads, ",
                                        "in ", "order "};
    std::mt19937 generator(seed);
    bytes out;
    while (out.size() < n) {
        const std::uint32_t kind = generator() % 16;
        if (kind < 12) {
            const std::string_view w = words[generator() % 9];
            out.insert(out.end(), w.begin(), w.end());
        } else if (kind < 14) {
            const bytes noise = seeded_bytes(1 + generator() % 3000, generator());
            out.insert(out.end(), noise.begin(), noise.end());
        } else if (kind == 14) {
            out.insert(out.end(), generator() % 20000, static_cast<std::uint8_t>(generator()));
        } else {
            const bytes periodic = repeat("abcabd", generator() % 30000);
            out.insert(out.end(), periodic.begin(), periodic.end());
        }
    }
    out.resize(n);
    return out;
}

constexpr unsigned thread_counts[] = {2, 3, 8};

TEST(pelamir_threads, compressed_bytes_do_not_depend_on_the_thread_count) {
    const std::vector<std::pair<const char*, bytes>> inputs = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"mixed", mixed(300000, 1)},
        {"random", seeded_bytes(100000, 2)},
        {"two whole blocks of 2^16", mixed(1 << 17, 3)},
        {"zeros", bytes(200000, 0)},
    };
    // extent, bytes per write, bytes per read (0: get() only)
    const std::vector<std::tuple<unsigned, std::size_t, std::uint32_t>> ways = {
        {10, 1 << 16, 65536}, {16, 4097, 0}, {17, 1 << 20, 262145}};
    for (const auto& [name, data] : inputs) {
        for (const auto& [extent, piece, chunk] : ways) {
            SCOPED_TRACE(std::string(name) + ", extent " + std::to_string(extent));
            const bytes reference = compress(data, extent, piece, 1);
            for (const unsigned threads : thread_counts) {
                SCOPED_TRACE(threads);
                EXPECT_EQ(compress(data, extent, piece, threads), reference);
                if (threads != 3) {
                    EXPECT_EQ(decompress(reference, chunk, threads), data);
                }
            }
        }
    }
}

struct outcome {
    bytes out;
    std::optional<std::pair<std::string, std::string>> error;  // what, where
    // Read on after the error: the bytes before it still come, then the
    // same error again.
    bool raised_again = false;
};

// Reads to the end or the first error, `chunk` bytes per read (0: get()).
outcome read_all(const bytes& packed, std::uint32_t chunk, unsigned threads) {
    stream::array_input source(packed.data(), static_cast<std::uint32_t>(packed.size()));
    algorithm::pelamir::decompressor decoder(&source, threads);
    outcome o;
    bytes piece(std::max<std::uint32_t>(chunk, 1));
    try {
        for (;;) {
            if (chunk == 0) {
                const std::int32_t b = decoder.get();
                if (b < 0) break;
                o.out.push_back(static_cast<std::uint8_t>(b));
            } else {
                const std::uint32_t r = decoder.read(piece.data(), chunk);
                if (r == 0) break;
                o.out.insert(o.out.end(), piece.begin(), piece.begin() + r);
            }
        }
    } catch (const algorithm::exception& e) {
        o.error.emplace(e.what(), e.where());
        try {
            while (decoder.get() >= 0) {
            }
        } catch (const algorithm::exception& again) {
            o.raised_again = again.what() == e.what();
        }
    }
    return o;
}

void put_u32(bytes& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}

bytes header(std::uint32_t n, std::uint32_t index, std::uint8_t span) {
    bytes b = {0x77};
    put_u32(b, n);
    put_u32(b, index);
    b.push_back(span);
    return b;
}

// A damaged block after good ones: the reader gets the same bytes before the
// same error, read in any way and on any number of threads.
TEST(pelamir_threads, errors_come_where_one_thread_raises_them) {
    // Two blocks for the workers, then one small enough for the reader's own.
    const bytes first = mixed(140000, 4), second = mixed(70000, 5);
    bytes good = compress(first, 16);
    good.pop_back();  // the end byte
    bytes more = compress(second, 16);
    more.erase(more.begin());  // the extent byte
    const bytes no_data = {0, 0, 0, 0};
    const std::vector<std::pair<const char*, bytes>> damage = {
        {"too long", header(1u << 20, 0, 0)},
        {"index outside", header(70000, 70000, 0)},
        {"coded data cut short", [&] {
             bytes b = header(65536, 0, 0);
             b.insert(b.end(), no_data.begin(), no_data.end());
             return b;
         }()},
        {"header cut short", {0x77, 0x00}},
    };
    for (const auto& [name, bad] : damage) {
        for (const bool middle : {false, true}) {
            bytes packed = good;
            packed.insert(packed.end(), bad.begin(), bad.end());
            if (middle) packed.insert(packed.end(), more.begin(), more.end());
            for (const std::uint32_t chunk : {0u, 65536u, 262145u}) {
                SCOPED_TRACE(std::string(name) + (middle ? ", in the middle" : ", last") + ", chunk " +
                             std::to_string(chunk));
                const outcome one = read_all(packed, chunk, 1);
                ASSERT_TRUE(one.error.has_value());
                EXPECT_LE(one.out.size(), first.size());
                EXPECT_TRUE(std::equal(one.out.begin(), one.out.end(), first.begin()));
                for (const unsigned threads : {2u, 8u}) {
                    SCOPED_TRACE(threads);
                    const outcome many = read_all(packed, chunk, threads);
                    EXPECT_EQ(many.out.size(), one.out.size());
                    EXPECT_EQ(many.out, one.out);
                    EXPECT_EQ(many.error, one.error);
                    EXPECT_TRUE(many.raised_again);
                }
            }
        }
    }
}

// Stopping anywhere, destroying the decompressor with workers busy, and a
// source left right after the data once the reader has reached its end.
TEST(pelamir_threads, readers_stop_anywhere) {
    const std::size_t end = ~std::size_t{0};  // to the end, and one read more
    // extent, data length, where to stop
    const std::vector<std::tuple<unsigned, std::size_t, std::vector<std::size_t>>> cases = {
        {16, 600000, {0, 1, 70000, 300001, end}},
        {20, 1100000, {1, 1048577, end}},
    };
    for (const auto& [extent, size, stops] : cases) {
        const bytes data = mixed(size, 6);
        bytes packed = compress(data, extent);
        const std::size_t length = packed.size();
        packed.push_back('T');
        for (const unsigned threads : {2u, 8u}) {
            for (const std::size_t stop : stops) {
                SCOPED_TRACE("extent " + std::to_string(extent) + ", threads " + std::to_string(threads) +
                             ", stop " + std::to_string(stop));
                stream::array_input source(packed.data(), static_cast<std::uint32_t>(packed.size()));
                algorithm::pelamir::decompressor decoder(&source, threads);
                const std::size_t want = std::min(stop, data.size() + 1);
                bytes out(want);
                std::size_t got = 0;
                while (got < want) {
                    const std::uint32_t r =
                        decoder.read(out.data() + got, static_cast<std::uint32_t>(std::min<std::size_t>(want - got, 99999)));
                    if (r == 0) break;
                    got += r;
                }
                EXPECT_EQ(got, std::min(want, data.size()));
                EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got), data.begin()));
                if (stop == end) {
                    decoder.finish();
                    EXPECT_EQ(source.position(), length);
                }
            }
        }
    }
}

// A target that fails once it holds `room` bytes.
class full_output : public stream::output {
public:
    explicit full_output(std::size_t room) : room_(room) {}
    using stream::output::write;
    void write(const void*, std::uint32_t count) override {
        if (held_ + count > room_) throw algorithm::exception("disk is full", "test::full_output");
        held_ += count;
    }
    void put(std::uint8_t byte) override { write(&byte, 1); }
    std::uint64_t position() override { return held_; }

private:
    std::size_t room_;
    std::size_t held_ = 0;
};

// The target's error reaches the writer whatever the thread count, and a
// compressor dropped afterwards leaves no thread behind.
TEST(pelamir_threads, target_errors_reach_the_writer) {
    const bytes data = mixed(300000, 7);
    for (const unsigned threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(threads);
        full_output target(20000);
        bool raised = false;
        try {
            algorithm::pelamir::compressor coder(&target, 12, threads);
            coder.write(data.data(), static_cast<std::uint32_t>(data.size()));
            coder.finish();
        } catch (const algorithm::exception& e) {
            raised = true;
            EXPECT_EQ(e.what(), "disk is full");
            EXPECT_EQ(e.where(), "test::full_output");
        }
        EXPECT_TRUE(raised);
    }
}

// A job that raises.
struct numbered_job : algorithm::pelamir::pool_job {
    void run(unsigned) override {
        if (number == fails) throw algorithm::exception("job " + std::to_string(number) + " failed", "test");
        ran = true;
    }
    int number = 0;
    int fails = -1;
    bool ran = false;
};

// Jobs come back in order, a job's error with it (the same exception), and
// later jobs still run.
TEST(pelamir_threads, pool_gives_jobs_back_in_order_with_their_errors) {
    algorithm::pelamir::ordered_pool pool(3);
    EXPECT_EQ(pool.take(), nullptr);
    for (int k = 0; k < 40; ++k) {
        auto job = std::make_unique<numbered_job>();
        job->number = k;
        job->fails = 17;
        pool.submit(std::move(job));
    }
    for (int k = 0; k < 40; ++k) {
        std::unique_ptr<algorithm::pelamir::pool_job> done = pool.take();
        ASSERT_NE(done, nullptr);
        auto* job = static_cast<numbered_job*>(done.get());
        EXPECT_EQ(job->number, k);
        if (k != 17) {
            EXPECT_TRUE(job->ran);
            EXPECT_FALSE(job->error);
            continue;
        }
        ASSERT_TRUE(job->error);
        try {
            std::rethrow_exception(job->error);
        } catch (const algorithm::exception& e) {
            EXPECT_EQ(e.what(), "job 17 failed");
            EXPECT_EQ(e.where(), "test");
        }
    }
    EXPECT_EQ(pool.pending(), 0u);
}

// Waits for the stop flag.
struct waiting_job : algorithm::pelamir::pool_job {
    explicit waiting_job(const std::atomic<bool>& stop, std::atomic<int>& started) : stop(stop), started(started) {}
    void run(unsigned) override {
        ++started;
        while (!stop.load()) std::this_thread::yield();
    }
    const std::atomic<bool>& stop;
    std::atomic<int>& started;
};

// Destruction stops running jobs through the flag and drops the others.
TEST(pelamir_threads, pool_destruction_stops_its_jobs) {
    std::atomic<int> started{0};
    {
        algorithm::pelamir::ordered_pool pool(2);
        for (int k = 0; k < 5; ++k) pool.submit(std::make_unique<waiting_job>(pool.stopping(), started));
        while (started.load() < 2) std::this_thread::yield();
    }
    EXPECT_EQ(started.load(), 2);
}

// Nothing but the builder's count decides: one thread unless told, and
// 0 is the processors.
TEST(pelamir_threads, thread_counts) {
    const bytes packed = compress(velmora::test::to_bytes("abc"), 10);
    for (const auto& [given, expected] : {std::pair{-1, 1u}, {3, 3u}, {0, un::processors()}}) {
        SCOPED_TRACE(given);
        stream::array_input source(packed.data(), static_cast<std::uint32_t>(packed.size()));
        bytes target_bytes;
        stream::vector_output target(target_bytes);
        if (given < 0) {
            EXPECT_EQ(algorithm::pelamir::decompressor(&source).threads(), expected);
            EXPECT_EQ(algorithm::pelamir::compressor(&target, 10).threads(), expected);
        } else {
            const auto n = static_cast<unsigned>(given);
            EXPECT_EQ(algorithm::pelamir::decompressor(&source, n).threads(), expected);
            EXPECT_EQ(algorithm::pelamir::compressor(&target, 10, n).threads(), expected);
        }
    }
}

}  // namespace
}  // namespace velmora::test
