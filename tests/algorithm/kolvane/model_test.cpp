/*
 * Pins the arithmetic of a single see_cell and then the model's state while data is coded. The
 * model is not called directly: driver feeds bytes to a compressor and reads the context order,
 * the memory bounds and the restart count through its state. Both sides of the coding depend on
 * these exact values, wrapping included.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "algorithm/kolvane/compressor.h"
#include "algorithm/kolvane/detail/model.h"
#include "stream/vector_output.h"

namespace {

using algorithm::kolvane::see_cell;

// The quotient is sum >> 5 here. For 32768 it is 1024, whose low 10 bits are 0, and a mean of 0 is
// raised to 1; 32832 gives 1026 and so 2.
TEST(kolvane_see_cell, the_mean_keeps_only_the_low_10_bits_of_the_quotient) {
    struct {
        std::uint16_t sum;
        std::uint32_t mean;
    } const cases[] = {{32768, 1}, {32800, 1}, {32832, 2}, {31, 1}, {32 * 1023, 1023}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sum);
        see_cell cell{c.sum, 5, 3};
        EXPECT_EQ(cell.mean(), c.mean);
        EXPECT_EQ(cell.sum, c.sum - (c.sum >> 5));  // the whole quotient is taken off
    }
}

TEST(kolvane_see_cell, update_doubles_the_sum_and_slows_down_until_shift_7) {
    see_cell cell{100, 3, 3};
    cell.update();
    cell.update();
    EXPECT_EQ(cell.sum, 100);
    cell.update();  // countdown reaches 0
    EXPECT_EQ(cell.sum, 200);
    EXPECT_EQ(cell.shift, 4);
    EXPECT_EQ(cell.countdown, 24);  // 3 << old shift
    see_cell wraps{40000, 6, 1};
    wraps.update();
    // The sum is 16 bits wide, so 80000 wraps to 14464.
    EXPECT_EQ(wraps.sum, static_cast<std::uint16_t>(80000));
    EXPECT_EQ(wraps.countdown, 192);
    EXPECT_EQ(wraps.shift, 7);
    wraps.update();  // shift 7 never changes again
    EXPECT_EQ(wraps.countdown, 192);
}

// Drives the model through the compressor one byte at a time.
struct driver {
    // The order of the members matters: out writes into packed and packer into out, so each must
    // be constructed before the next.
    std::vector<std::uint8_t> packed;
    stream::vector_output out{packed};
    algorithm::kolvane::compressor packer;
    driver(unsigned level, unsigned extent) : packer(&out, level, extent) {}
    const algorithm::kolvane::model& m() const { return packer.state(); }
};

TEST(kolvane_model, a_run_of_zero_bytes_settles_in_one_context_that_allocates_nothing) {
    for (unsigned level : {2u, 5u, 16u}) {
        SCOPED_TRACE(level);
        driver d(level, 16);
        EXPECT_EQ(d.m().context_order(), level - 1);  // the start chain for the byte 0
        d.packer.put(0);
        EXPECT_EQ(d.m().context_order(), level);
        // Taken after the first byte, since that one still moves the model from order level - 1 to
        // level.
        const std::uint32_t lo = d.m().memory().lo_unit(), hi = d.m().memory().hi_unit();
        for (int i = 0; i < 5000; ++i) d.packer.put(0);
        EXPECT_EQ(d.m().context_order(), level);
        EXPECT_EQ(d.m().memory().lo_unit(), lo);
        EXPECT_EQ(d.m().memory().hi_unit(), hi);
        EXPECT_EQ(d.m().restarts(), 0u);
    }
}

TEST(kolvane_model, after_a_restart_coding_goes_on_in_the_start_chain) {
    driver d(6, 16);
    std::mt19937 rng(7);
    std::uint64_t seen = 0;
    for (int i = 0; i < 400000 && seen < 3; ++i) {
        d.packer.put(static_cast<std::uint8_t>('a' + rng() % 20));
        if (d.m().restarts() != seen) {
            seen = d.m().restarts();
            EXPECT_EQ(d.m().context_order(), 5u) << "restart " << seen;
            // For 65536 bytes this is 5461 whole units less the 135 in use after a restart: 5326
            // units, or 63912 bytes.
            EXPECT_EQ(d.m().memory().hi_unit() - d.m().memory().lo_unit(),
                      d.m().memory().size() / 12 * 12 - (128 + 1 + 6) * 12);
        }
    }
    EXPECT_EQ(seen, 3u);
}

}  // namespace
