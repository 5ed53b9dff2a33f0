// The model's exact layout and update rules: the decoder and the encoder
// share this code, so a round trip cannot show a wrong tie or increment.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "algorithm/pelamir/detail/model.h"

namespace velmora::test {
namespace {

using algorithm::pelamir::ranked_table;
using algorithm::pelamir::symbol_model;

struct layout {
    unsigned span;
    std::vector<std::pair<unsigned, unsigned>> groups;  // first and last value of groups 1 and up
};

TEST(pelamir_model, group_layouts) {
    const std::vector<layout> cases = {
        {0, {}},                                       // only 0, 1 and 2: one group at level two
        {1, {}},                                       // the value 3 has no group
        {2, {{3, 4}}},
        {5, {{3, 7}}},                                 // group 1 absorbs what group 2 cannot hold
        {6, {{3, 4}, {5, 8}}},
        {253, {{3, 4}, {5, 8}, {9, 16}, {17, 32}, {33, 64}, {65, 255}}},
        {255, {{3, 4}, {5, 8}, {9, 16}, {17, 32}, {33, 64}, {65, 128}, {129, 257}}},
    };
    for (const layout& c : cases) {
        SCOPED_TRACE(c.span);
        symbol_model model(static_cast<std::uint8_t>(c.span));
        ASSERT_EQ(model.group_count(), c.groups.size() + 1);
        EXPECT_EQ(model.second().total(), c.groups.size() + 1);
        EXPECT_EQ(symbol_model::value_of(0, 0), 2u);
        for (unsigned g = 1; g <= c.groups.size(); ++g) {
            const unsigned size = model.third(g).size();
            EXPECT_EQ(symbol_model::value_of(g, 0), c.groups[g - 1].first) << "group " << g;
            EXPECT_EQ(symbol_model::value_of(g, size - 1), c.groups[g - 1].second) << "group " << g;
            EXPECT_EQ(model.third(g).total(), size);
        }
    }
}

// Symbols by rank and the intervals' lower ends.
template <unsigned N>
void expect_table(const ranked_table<N>& t, std::vector<unsigned> symbols, std::vector<std::uint32_t> lows) {
    std::vector<unsigned> s;
    std::vector<std::uint32_t> l;
    for (unsigned r = 1; r <= t.size(); ++r) {
        s.push_back(t.symbol(r));
        l.push_back(t.low(r));
        EXPECT_EQ(t.rank(t.symbol(r)), r);
    }
    EXPECT_EQ(s, symbols);
    EXPECT_EQ(l, lows);
}

TEST(pelamir_model, level_two_gains_two_and_passes_the_run_above) {
    ranked_table<8> t;
    t.prepare(3);  // frequencies 1 1 1
    t.bump_twice(3);
    expect_table(t, {2, 1, 0}, {2, 1, 0});  // 3 1 1: the last moves to the front of its run
    t.bump_twice(3);
    expect_table(t, {2, 0, 1}, {4, 1, 0});  // 3 3 1
    t.bump_twice(3);
    expect_table(t, {2, 0, 1}, {6, 3, 0});  // 3 3 3: no run one above it, so it stays

    // 2 2 1: the symbol reaches the run one above and takes its front place;
    // the symbol it displaces keeps its frequency.
    ranked_table<8> u;
    u.prepare(3);
    u.bump(1);
    u.bump(2);
    expect_table(u, {0, 1, 2}, {3, 1, 0});  // 2 2 1
    u.bump_twice(3);
    expect_table(u, {2, 1, 0}, {4, 2, 0});  // 3 2 2
    EXPECT_EQ(u.total(), 7u);
}

TEST(pelamir_model, level_three_gains_one_and_halves_rounding_up) {
    ranked_table<256> t;
    t.prepare(4);
    t.bump(4);
    expect_table(t, {3, 1, 2, 0}, {3, 2, 1, 0});  // 2 1 1 1
    t.bump(3);
    expect_table(t, {3, 2, 1, 0}, {4, 2, 1, 0});  // 2 2 1 1
    for (int i = 0; i < 3; ++i) t.bump(1);      // 5 2 1 1
    t.halve();
    expect_table(t, {3, 2, 1, 0}, {3, 2, 1, 0});  // 3 1 1 1
    EXPECT_EQ(t.total(), 6u);
}

// When each table halves: level two from a total of 256, a group from 128
// times its size or from 16384. Always the symbol at rank 1 is coded.
TEST(pelamir_model, halving_thresholds) {
    struct step {
        const char* name;
        unsigned span, group, updates;
        std::uint32_t total;
    };
    const std::vector<step> cases = {
        {"level two, just below", 2, 0, 127, 256},
        {"level two, halved", 2, 0, 128, 131},  // 255 + 1 -> 128, 1 -> 1, then + 2
        {"group of 2, just below", 2, 1, 254, 256},
        {"group of 2, halved", 2, 1, 255, 130},  // 255 -> 128, 1 -> 1, then + 1
        {"group of 191, just below", 253, 6, 16193, 16384},
        {"group of 191, halved at 16384", 253, 6, 16194, 8288},
    };
    for (const step& c : cases) {
        SCOPED_TRACE(c.name);
        symbol_model model(static_cast<std::uint8_t>(c.span));
        for (unsigned i = 0; i < c.updates; ++i) {
            if (c.group == 0) {
                model.update_second(1);
            } else {
                model.update_third(c.group, 1);
            }
        }
        EXPECT_EQ(c.group == 0 ? model.second().total() : model.third(c.group).total(), c.total);
    }
}

// Level one after runs of values: the counts of the context reached, plus 1
// each, decide the order (ties included) and T1, T2. Worked out apart from
// this code: ones halve past 128, zeros alone only past 4096, and a zero in
// context 0 after a nonzero value resets that context's counts.
TEST(pelamir_model, level_one_adapts) {
    struct run {
        const char* name;
        std::vector<std::uint8_t> values;
        std::uint32_t total, t1, t2;
        std::array<std::uint8_t, 3> order;
    };
    auto times = [](std::vector<std::uint8_t> unit, int n) {
        std::vector<std::uint8_t> out;
        for (int i = 0; i < n; ++i) out.insert(out.end(), unit.begin(), unit.end());
        return out;
    };
    auto joined = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<run> cases = {
        {"fresh", {}, 3, 2, 1, {0, 1, 2}},
        {"200 ones: 1 78 1", times({1}, 200), 80, 2, 1, {1, 0, 2}},
        {"5000 zeros: 3858 1 1", times({0}, 5000), 3860, 2, 1, {0, 1, 2}},
        {"57 twos: 1 1 109", times({2}, 57), 111, 2, 1, {2, 0, 1}},
        {"40 zeros, a one, 3 zeros: 81 3 1", joined(times({0}, 40), {1, 0, 0, 0}), 85, 4, 1, {0, 1, 2}},
        {"40 zeros, a one, 4 zeros: reset to 44 2 1", joined(times({0}, 40), {1, 0, 0, 0, 0}), 47, 3, 1, {0, 1, 2}},
        {"0 1 2 fifty times: 99 1 1", times({0, 1, 2}, 50), 101, 2, 1, {0, 1, 2}},
    };
    for (const run& c : cases) {
        SCOPED_TRACE(c.name);
        symbol_model model(0);
        for (const std::uint8_t v : c.values) model.update_first(v, model.rank_first().edge[0]);
        const algorithm::pelamir::first_ranking r = model.rank_first();
        EXPECT_EQ(r.edge[0], c.total);
        EXPECT_EQ(r.edge[1], c.t1);
        EXPECT_EQ(r.edge[2], c.t2);
        EXPECT_EQ(r.symbol, c.order);
    }
}

}  // namespace
}  // namespace velmora::test
