#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "algorithm/kolvane/detail/unit_allocator.h"

namespace {

using algorithm::kolvane::unit_allocator;
constexpr std::uint32_t unit = unit_allocator::unit_size;

TEST(unit_allocator, size_classes) {
    struct {
        unsigned units, index;
    } const cases[] = {{1, 0}, {4, 3}, {5, 4}, {6, 4}, {12, 7}, {13, 8}, {28, 12}, {29, 13}, {127, 37}, {128, 37}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        EXPECT_EQ(unit_allocator::units_index[c.units - 1], c.index);
    }
    EXPECT_EQ(unit_allocator::index_units[4], 6);
    EXPECT_EQ(unit_allocator::index_units[8], 15);
    EXPECT_EQ(unit_allocator::index_units[12], 28);
    EXPECT_EQ(unit_allocator::index_units[37], 128);
}

TEST(unit_allocator, the_smallest_block_has_5461_units_and_reference_0_is_no_record) {
    unit_allocator a(16);
    EXPECT_EQ(a.size(), 65536u);
    EXPECT_GT(a.lo_unit(), unit_allocator::none);
    EXPECT_EQ(a.hi_unit() - a.lo_unit(), 5461 * unit);
}

TEST(unit_allocator, contexts_come_from_the_top_and_then_from_the_free_lists) {
    unit_allocator a(16);
    const std::uint32_t top = a.hi_unit();
    EXPECT_EQ(a.alloc_context(), top - unit);
    // Use up the middle with 128-unit blocks and single units.
    std::uint32_t last = unit_allocator::none;
    while (a.hi_unit() - a.lo_unit() >= 128 * unit) last = a.alloc_units(128);
    while (a.lo_unit() != a.hi_unit()) a.alloc_units(1);
    EXPECT_EQ(a.alloc_context(), unit_allocator::none);

    // A 128-unit block split down to 1 unit leaves 124 + 3 units.
    a.free_units(last, 37);
    std::uint32_t single = a.alloc_units(1);
    EXPECT_EQ(single, last);
    EXPECT_EQ(a.free_list(36), last + unit);
    EXPECT_EQ(a.free_list(2), last + 125 * unit);
    // With lo == hi a context is alloc_units(1): free_list[0] is empty, so
    // the next non-empty list (3 units) is split: 1 + 2.
    EXPECT_EQ(a.alloc_context(), last + 125 * unit);
    EXPECT_EQ(a.free_list(1), last + 126 * unit);
    // free_list[0] is tried first, last in, first out.
    a.free_units(single, 0);
    EXPECT_EQ(a.alloc_context(), single);
}

TEST(unit_allocator, shrinking_splits_the_rest_into_exact_classes) {
    unit_allocator a(16);
    std::uint32_t b = a.alloc_units(5);  // class 4: 6 units
    EXPECT_EQ(a.lo_unit(), b + 6 * unit);
    EXPECT_EQ(a.shrink_units(b, 5, 1), b);  // no 1-unit block free: split in place
    EXPECT_EQ(a.free_list(3), b + unit);     // 4 units
    EXPECT_EQ(a.free_list(0), b + 5 * unit);  // 1 unit
    EXPECT_EQ(a.free_list(4), unit_allocator::none);

    // With a block free in the target class the contents move there.
    std::uint32_t c = a.alloc_units(3);
    std::memset(a.base() + c, 0xAB, 3 * unit);
    std::uint32_t d = a.shrink_units(c, 3, 1);
    EXPECT_EQ(d, b + 5 * unit);
    EXPECT_EQ(a.base()[d + unit - 1], 0xAB);
    EXPECT_EQ(a.free_list(2), c);
}

TEST(unit_allocator, expanding_moves_only_across_a_class_boundary) {
    unit_allocator a(16);
    std::uint32_t b = a.alloc_units(5);  // 6 units: room for 6
    EXPECT_EQ(a.expand_units(b, 5), b);
    std::memset(a.base() + b, 0x5A, 6 * unit);
    std::uint32_t grown = a.expand_units(b, 6);  // 7 units: class 5 (8 units)
    EXPECT_NE(grown, b);
    EXPECT_EQ(a.base()[grown + 6 * unit - 1], 0x5A);
    EXPECT_EQ(a.free_list(4), b);
    EXPECT_EQ(a.alloc_units(6), b);  // the old block serves the next request of its class
}

TEST(unit_allocator, init_forgets_every_record) {
    unit_allocator a(16);
    const std::uint32_t lo = a.lo_unit(), hi = a.hi_unit();
    a.free_units(a.alloc_units(10), 6);
    a.alloc_context();
    a.init();
    EXPECT_EQ(a.lo_unit(), lo);
    EXPECT_EQ(a.hi_unit(), hi);
    for (unsigned i = 0; i < unit_allocator::classes; ++i) EXPECT_EQ(a.free_list(i), unit_allocator::none);
}

}  // namespace
