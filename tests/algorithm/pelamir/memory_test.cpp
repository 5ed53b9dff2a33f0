// The decoder within the memory: how many blocks it keeps in flight, and
// workers whose allocations fail handing their blocks back to the reader.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "algorithm/pelamir/pelamir_streams.h"
#include "algorithm/pelamir/threads.h"

namespace {

// Allocations of at least fail_from bytes (0: none) fail, after to_skip of
// them have passed, to_fail times (-1: every time); those of the test's own
// thread only when reader_fails.
std::atomic<std::size_t> fail_from{0};
std::atomic<int> to_skip{0}, to_fail{0}, failed{0};
std::atomic<bool> reader_fails{false};
thread_local bool on_reader = false;

bool take_one(std::atomic<int>& count) {
    int left = count.load();
    while (left != 0) {
        if (left < 0 || count.compare_exchange_weak(left, left - 1)) return true;
    }
    return false;
}

bool should_fail(std::size_t n) {
    const std::size_t from = fail_from.load();
    if (from == 0 || n < from || (on_reader && !reader_fails.load())) return false;
    if (take_one(to_skip) || !take_one(to_fail)) return false;
    ++failed;
    return true;
}

void* allocate(std::size_t n) {
    if (should_fail(n)) throw std::bad_alloc();
    if (void* p = std::malloc(n != 0 ? n : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

// The whole program's allocations pass here (all forms but the aligned
// ones, which keep the runtime's pair); only the tests below arm them.
void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace velmora::test {
namespace {

namespace pelamir = algorithm::pelamir;

constexpr std::uint64_t KiB = 1024, MiB = KiB << 10, GiB = MiB << 10;

TEST(pelamir_memory, blocks_in_flight_fit_half_the_memory_and_the_address_space_left) {
    struct row {
        std::uint64_t physical, address_space, block_size;
        unsigned threads, blocks;
    };
    // One block takes 6 times its size; each one beyond the first, 80 MiB
    // more of address space for its thread.
    const row rows[] = {
        {0, 0, 256 * MiB, 4, 4},               // nothing known: as asked
        {64 * GiB, 0, 256 * MiB, 4, 4},        // 32 GiB hold 21
        {8 * GiB, 0, 256 * MiB, 4, 2},         // 4 GiB hold 2.7
        {2 * GiB, 0, 256 * MiB, 4, 1},         // 1 GiB holds none: still one
        {1 * GiB, 0, 1 * GiB, 16, 1},
        {0, 3000000000, 256 * MiB, 4, 1},      // 1.5 GiB, then 1.58 GiB more each
        {64 * GiB, 3500000000, 256 * MiB, 4, 2},
        {64 * GiB, 16 * GiB, 256 * MiB, 4, 4},
        {8 * GiB, 3000000000, 256 * MiB, 4, 1},  // the lower of the two
        {64 * GiB, 200 * MiB, 4 * MiB, 4, 2},  // 24 MiB, then 104 MiB each
        {64 * GiB, 16 * GiB, 4 * MiB, 16, 16},
        {0, 1, 1 * MiB, 4, 1},                 // nothing left
        {64 * GiB, 0, 1 * MiB, 1, 1},
        {2 * GiB, 0, 256 * MiB, 0, 1},         // one per processor, then the memory
    };
    for (const row& r : rows) {
        SCOPED_TRACE("physical " + std::to_string(r.physical) + ", address space " + std::to_string(r.address_space) +
                     ", block size " + std::to_string(r.block_size) + ", threads " + std::to_string(r.threads));
        EXPECT_EQ(pelamir::blocks_in_flight(r.threads, r.block_size, {r.physical, r.address_space}), r.blocks);
    }
}

pelamir::memory_limits test_limits;
pelamir::memory_limits limits_for_test() { return test_limits; }

TEST(pelamir_memory, a_decoder_takes_its_threads_from_its_block_size_and_the_memory) {
    const bytes data = seeded_bytes(600000, 7);
    // extent, physical memory -> threads
    const std::tuple<unsigned, std::uint64_t, unsigned> cases[] = {
        {20, 0, 8},           // no limits
        {20, 24 * MiB, 2},    // 12 MiB for 6 MiB blocks
        {20, 8 * MiB, 1},
        {17, 8 * MiB, 5},     // 768 KiB blocks
    };
    for (const auto& [extent, physical, threads] : cases) {
        SCOPED_TRACE("extent " + std::to_string(extent) + ", physical " + std::to_string(physical));
        const bytes packed = compress(data, extent);
        test_limits = {physical, 0};
        stream::array_input source(packed.data(), static_cast<std::uint32_t>(packed.size()));
        pelamir::decompressor decoder(&source, 8, limits_for_test);
        EXPECT_EQ(decoder.threads(), threads);
        bytes out(data.size() + 1);
        std::size_t got = 0;
        while (const std::uint32_t r = decoder.read(out.data() + got, static_cast<std::uint32_t>(out.size() - got)))
            got += r;
        out.resize(got);
        EXPECT_EQ(out, data);
    }
}

// Arms the failing allocations for a scope, on every thread but this one.
struct failing_allocations {
    failing_allocations(std::size_t from, int skip, int fail, bool reader) {
        on_reader = true;
        failed = 0;
        to_skip = skip;
        to_fail = fail;
        reader_fails = reader;
        fail_from = from;
    }
    ~failing_allocations() {
        fail_from = 0;
        on_reader = false;
    }
};

TEST(pelamir_memory, a_worker_short_of_memory_hands_its_block_to_the_reader) {
    // Blocks of 128 KiB: a worker's bytes and links are each at least that,
    // made once for each job and worker (2 threads make 3 of them).
    const bytes data = seeded_bytes(1200000, 8);
    const bytes packed = compress(data, 17);
    // allocations that pass first, then fail (-1: all)
    const std::pair<int, int> cases[] = {{0, 1}, {2, 1}, {1, 2}, {0, -1}};
    for (const auto& [skip, fail] : cases) {
        for (const unsigned threads : {2u, 4u}) {
            SCOPED_TRACE("skip " + std::to_string(skip) + ", fail " + std::to_string(fail) + ", threads " +
                         std::to_string(threads));
            bytes out;
            {
                failing_allocations armed(100 * KiB, skip, fail, false);
                out = decompress(packed, 65536, threads);
            }
            EXPECT_GT(failed.load(), 0);
            EXPECT_EQ(out, data);
        }
    }
}

// Where one thread fails too, the error is the one a single thread raises.
TEST(pelamir_memory, out_of_memory_on_the_reader_too_is_raised) {
    const bytes packed = compress(seeded_bytes(600000, 9), 17);
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        failing_allocations armed(100 * KiB, 0, -1, true);
        EXPECT_THROW(decompress(packed, 65536, threads), std::bad_alloc);
    }
}

}  // namespace
}  // namespace velmora::test
