// The sorting of rotations, its inverse, the move-to-front variant and the
// two suffix sorters.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>

#include "algorithm/pelamir/pelamir_streams.h"
#include "algorithm/pelamir/detail/suffix_sort.h"
#include "algorithm/pelamir/detail/transform.h"

namespace velmora::test {
namespace {

using algorithm::pelamir::move_to_front_decode;
using algorithm::pelamir::move_to_front_encode;
using algorithm::pelamir::sort_rotations;
using algorithm::pelamir::unsort_rotations;

// Takes its own copy of the column, so a caller can undo the same column twice with different
// rows, as the rotation-sort test does. The links and the output start empty on each call, so
// nothing carries over from an earlier one.
bytes unsort(bytes last, std::uint32_t index) {
    const auto n = static_cast<std::uint32_t>(last.size());
    std::vector<std::uint32_t> links;
    bytes out;
    stream::vector_output target(out);
    unsort_rotations(last, n, index, links, target);
    return out;
}

// The last column and row by sorting every rotation outright.
std::pair<bytes, std::uint32_t> naive_rotation_sort(const bytes& block) {
    const std::size_t n = block.size();
    std::vector<std::uint32_t> start(n);
    std::iota(start.begin(), start.end(), 0);
    // Places past the end wrap round to the start: in "banana" s = 4 and k = 3 read block[1], an
    // 'a'. With an empty block the lambda is never called, so there is no division by zero.
    auto at = [&](std::uint32_t s, std::size_t k) { return block[(s + k) % n]; };
    // Equal rotations compare as not less in either direction, so the stable sort keeps them in
    // order of start. In "abab" starts 0 and 2 tie and take rows 0 and 1.
    std::stable_sort(start.begin(), start.end(), [&](std::uint32_t x, std::uint32_t y) {
        for (std::size_t k = 0; k < n; ++k) {
            if (at(x, k) != at(y, k)) return at(x, k) < at(y, k);
        }
        return false;
    });
    bytes last(n);
    // The last byte of a rotation is the one just before its start, cyclically. For "banana" the
    // sorted starts are 5 3 1 0 4 2, which gives "nnbaaa", and start 0 stands in row 3.
    for (std::size_t r = 0; r < n; ++r) last[r] = at(start[r], n - 1);
    const auto row = static_cast<std::uint32_t>(std::find(start.begin(), start.end(), 0u) - start.begin());
    return {last, row};
}

bytes seeded(std::size_t n, std::uint32_t seed, unsigned alphabet) {
    return alphabet == 256 ? seeded_bytes(n, seed) : seeded_bytes(n, seed, alphabet, 'a');
}

// The decoder replaces places by values in the same buffer, from a list that begins 0 1 2. A value
// found at place 2 goes to place 1, not to the front; one found at place 1 goes to the front,
// except right after a place 0. So 2 1 1 yields 2, then 2 again, then the 0 that this second step
// pushed back to place 1.
TEST(pelamir_transform, move_to_front_variant_of_two_one_one) {
    bytes values = {2, 1, 1};
    move_to_front_decode(values.data(), 3);
    EXPECT_EQ(values, (bytes{2, 2, 0}));
    // The list moves 0 1 2 -> 0 2 1 -> 2 0 1 -> 0 2 1: what each state
    // yields at places 0 and 1 shows it.
    const std::vector<std::pair<bytes, bytes>> cases = {
        {{2, 0}, {2, 0}}, {{2, 1}, {2, 2}}, {{2, 1, 0}, {2, 2, 2}}, {{2, 1, 1, 0}, {2, 2, 0, 0}},
        {{2, 1, 1, 1}, {2, 2, 0, 2}},
        {{0, 1, 1}, {0, 1, 1}},  // after a 0, place 1 stays; the second 1 moves it to the front
    };
    for (const auto& [in, out] : cases) {
        bytes b = in;
        move_to_front_decode(b.data(), static_cast<std::uint32_t>(b.size()));
        EXPECT_EQ(b, out);
    }
}

// The list's rule written out with erase and insert, against the list's
// own moves, at every place from 0 to 255 and in every order of near and
// far places (a move that inverted itself wrongly on both sides would pass
// the round trip below).
TEST(pelamir_transform, move_to_front_decode_follows_its_rule_at_every_place) {
    auto by_the_rule = [](bytes values) {
        bytes list(256);
        std::iota(list.begin(), list.end(), 0);
        bool after_zero = true;
        for (std::uint8_t& v : values) {
            const std::uint8_t c = list[v];
            if (v == 1 && !after_zero) std::swap(list[0], list[1]);
            if (v >= 2) {
                list.erase(list.begin() + v);
                list.insert(list.begin() + 1, c);
            }
            after_zero = v == 0;
            v = c;
        }
        return values;
    };
    bytes values;
    for (unsigned place = 0; place < 256; ++place) values.insert(values.end(), {static_cast<std::uint8_t>(place), 1, 0});
    for (const unsigned alphabet : {3u, 20u, 256u}) {
        const bytes more = seeded_bytes(4000, alphabet, alphabet, 0);
        values.insert(values.end(), more.begin(), more.end());
    }
    bytes decoded = values;
    move_to_front_decode(decoded.data(), static_cast<std::uint32_t>(decoded.size()));
    EXPECT_EQ(decoded, by_the_rule(values));
}

TEST(pelamir_transform, move_to_front_encode_inverts_decode) {
    bytes data = seeded(5000, 3, 40);
    // At most two steps bring 'x' to the front of the list, and the rest of the run then encodes
    // as place 0.
    data.insert(data.end(), 300, 'x');
    // Appends each byte value once, so both directions must handle the whole list of 256,
    // including 0 and 255.
    for (unsigned i = 0; i < 256; ++i) data.push_back(static_cast<std::uint8_t>(255 - i));
    bytes values = data;
    // The return value is the largest place written, which the next check compares with a scan of
    // the encoded buffer.
    const std::uint8_t largest = move_to_front_encode(values.data(), static_cast<std::uint32_t>(values.size()));
    EXPECT_EQ(largest, *std::max_element(values.begin(), values.end()));
    move_to_front_decode(values.data(), static_cast<std::uint32_t>(values.size()));
    EXPECT_EQ(values, data);
}

// Worked by hand: sorting "nnbaaa" gives the first column "aaabnn", whose rows link to 3 4 5 2 0
// 1. Starting at row 3 the walk visits rows 3 2 5 1 4 0 and reads b a n a n a from the first
// column.
TEST(pelamir_transform, inverse_sort_of_nnbaaa_at_3_is_banana) {
    EXPECT_EQ(unsort(to_bytes("nnbaaa"), 3), to_bytes("banana"));
}

TEST(pelamir_transform, rotation_sort_matches_sorting_every_rotation) {
    const std::vector<std::pair<const char*, bytes>> cases = {
        {"banana", to_bytes("banana")},
        {"one byte", {0x41}},
        {"all equal", bytes(50, 'z')},
        {"period 2", repeat("ab", 64)},
        {"period 3", repeat("abc", 99)},
        {"period with a rotation", repeat("bca", 60)},
        {"near-periodic", [] {
             bytes b = repeat("abab", 80);
             // Place 41 held a 'b'. One odd byte makes the rotations distinct, yet many still
             // agree over long stretches before they differ.
             b[41] = 'c';
             return b;
         }()},
        {"suffix is a prefix", to_bytes("abaababaabaab")},
        {"descending", to_bytes("zyxwvutsrq")},
        {"small alphabet", seeded(500, 1, 2)},
        {"wider alphabet", seeded(500, 2, 26)},
    };
    for (const auto& [name, block] : cases) {
        SCOPED_TRACE(name);
        const auto [expected_last, expected_row] = naive_rotation_sort(block);
        // The sorter takes a pointer to writable bytes, so it gets a copy and the block stays
        // intact for the comparisons below.
        bytes work = block;
        bytes last(block.size());
        std::vector<std::int32_t> sa;
        const std::uint32_t row = sort_rotations(work.data(), static_cast<std::uint32_t>(block.size()), last.data(), sa);
        // The columns can be compared outright even where rows tie, because equal rotations also
        // end in the same byte.
        EXPECT_EQ(last, expected_last);
        // Equal rotations may come in any order: the row must only give back
        // the block.
        EXPECT_EQ(unsort(last, row), block);
        EXPECT_EQ(unsort(last, expected_row), block);
    }
}

// Large blocks take several walks of the links at once; periodic ones close
// their walk early and repeat it.
TEST(pelamir_transform, inverse_sort_of_large_blocks) {
    const std::vector<std::pair<const char*, bytes>> cases = {
        {"random", seeded(300000, 5, 256)},
        {"text-like", seeded(200000, 6, 5)},
        {"period 3", repeat("abc", 196608)},
        {"period 1000", [] {
             // 100 copies of a 1000-byte unit: the walk returns to its first row after one unit
             // instead of covering all 100000 rows.
             const bytes unit = seeded(1000, 7, 256);
             bytes b;
             for (int i = 0; i < 100; ++i) b.insert(b.end(), unit.begin(), unit.end());
             return b;
         }()},
        {"one value", bytes(70000, 0x77)},
    };
    for (const auto& [name, block] : cases) {
        SCOPED_TRACE(name);
        bytes work = block;
        bytes last(block.size());
        std::vector<std::int32_t> sa;
        const std::uint32_t row = sort_rotations(work.data(), static_cast<std::uint32_t>(block.size()), last.data(), sa);
        // Only the round trip is checked here, since comparing every rotation outright would take
        // far too long on periodic blocks of this size.
        EXPECT_EQ(unsort(last, row), block);
    }
}

// Blocks of 2^23 bytes and more take one walk, and past 2^24 the links no
// longer carry the bytes. A periodic block's last column comes straight from
// its unit's: every byte repeated once per period, and the row scaled.
TEST(pelamir_transform, inverse_sort_of_very_large_blocks) {
    const bytes unit = seeded(1000, 14, 256);
    bytes unit_last(unit.size());
    bytes work = unit;
    std::vector<std::int32_t> sa;
    const std::uint32_t unit_row = sort_rotations(work.data(), 1000, unit_last.data(), sa);
    // 9000 periods make 9000000 bytes, between 2^23 (8388608) and 2^24 (16777216); 16800 periods
    // make 16800000, just above 2^24.
    for (const std::uint32_t periods : {9000u, 16800u}) {
        SCOPED_TRACE(periods);
        bytes last;
        last.reserve(std::size_t{1000} * periods);
        // Each rotation of the unit occurs once per period in the whole block, and these equal
        // rows stand together. For "ba" the column is "ba" with row 1; three periods give "bbbaaa"
        // with row 3, the first row of its group.
        for (const std::uint8_t b : unit_last) last.insert(last.end(), periods, b);
        const bytes out = unsort(std::move(last), unit_row * periods);
        // The size must be settled first: the loop below runs only over what came out and would
        // accept a shortened block.
        ASSERT_EQ(out.size(), std::size_t{1000} * periods);
        bool same = true;
        for (std::size_t i = 0; i < out.size() && same; ++i) same = out[i] == unit[i % 1000];
        EXPECT_TRUE(same);
    }
}

// A raised stop flag cuts the inverse sort short, on every kind of walk.
TEST(pelamir_transform, inverse_sort_stops_on_the_flag) {
    const std::atomic<bool> stop{true};
    // One size for each kind of walk: below 2^23, between 2^23 and 2^24, and above 2^24. The bytes
    // need not be the column of a real sort, as only the length of the output is checked.
    for (const std::uint32_t n : {70000u, 9000000u, 17000000u}) {
        SCOPED_TRACE(n);
        bytes last = seeded(n, 15, 256);
        std::vector<std::uint32_t> links;
        bytes out;
        stream::vector_output target(out);
        unsort_rotations(last, n, 0, links, target, &stop);
        EXPECT_LT(out.size(), n);
    }
}

// Unlike rotations, suffixes do not wrap, and one that is a prefix of another sorts first:
// "banana" gives 5 3 1 0 4 2. Suffixes differ in length, so none tie, the order is unique and
// whole arrays can be compared. The result has exactly one entry per byte and is empty for the
// empty text.
TEST(pelamir_transform, both_suffix_sorters_give_suffix_order) {
    const std::vector<bytes> texts = {
        {},           to_bytes("a"), to_bytes("banana"),     to_bytes("mississippi"), bytes(300, 'q'),
        repeat("ab", 301), repeat("aab", 200), seeded(2000, 8, 2), seeded(2000, 9, 4), seeded(3000, 10, 256),
    };
    for (const bytes& text : texts) {
        const auto n = static_cast<std::int32_t>(text.size());
        std::vector<std::int32_t> expected(text.size());
        std::iota(expected.begin(), expected.end(), 0);
        std::sort(expected.begin(), expected.end(), [&](std::int32_t x, std::int32_t y) {
            return std::lexicographical_compare(text.begin() + x, text.end(), text.begin() + y, text.end());
        });
        std::vector<std::int32_t> chosen(text.size()), portable(text.size());
        algorithm::pelamir::sort_suffixes(text.data(), chosen.data(), n);
        algorithm::pelamir::sort_suffixes_portable(text.data(), portable.data(), n);
        EXPECT_EQ(chosen, expected) << "length " << n;
        EXPECT_EQ(portable, expected) << "length " << n;
    }
}

// The portable sorter is the only one on Windows: check it on its own on a
// large text with long repeats (deep recursion).
TEST(pelamir_transform, portable_suffix_sorter_on_a_large_text) {
    bytes text = seeded(400000, 12, 3);
    text.insert(text.end(), 50000, 'a');
    const bytes unit = seeded(777, 13, 256);
    for (int i = 0; i < 60; ++i) text.insert(text.end(), unit.begin(), unit.end());
    const auto n = static_cast<std::int32_t>(text.size());
    std::vector<std::int32_t> sa(text.size());
    algorithm::pelamir::sort_suffixes_portable(text.data(), sa.data(), n);
    std::vector<bool> seen(text.size());
    for (const std::int32_t p : sa) {
        // The range is tested before seen is indexed. With as many entries as positions and no
        // repeats, every position must occur exactly once.
        ASSERT_TRUE(p >= 0 && p < n && !seen[p]);
        seen[p] = true;
    }
    // Checking neighbours is enough, since the order is transitive, and it avoids building a
    // second, expected array for 496620 positions.
    for (std::size_t r = 1; r < sa.size(); ++r) {
        ASSERT_TRUE(std::lexicographical_compare(text.begin() + sa[r - 1], text.end(), text.begin() + sa[r],
                                                 text.end()))
            << "rank " << r;
    }
}

}  // namespace
}  // namespace velmora::test
