#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "algorithm/range_decoder.h"
#include "algorithm/detail/range_encoder.h"
#include "stream/input.h"
#include "stream/output.h"

namespace {

// Reads a byte string and counts every get() made after its end.
class bytes_input : public stream::input {
public:
    explicit bytes_input(std::string bytes) : bytes_(std::move(bytes)) {}
    int past_end = 0;

protected:
    std::int32_t do_get() override {
        if (next_ < bytes_.size()) return static_cast<std::uint8_t>(bytes_[next_++]);
        ++past_end;
        return -1;
    }
    std::uint64_t do_position() override { return next_; }

private:
    std::string bytes_;
    std::size_t next_ = 0;
};

class string_output : public stream::output {
public:
    std::string bytes;
    void put(std::uint8_t byte) override { bytes.push_back(static_cast<char>(byte)); }
    std::uint64_t position() override { return bytes.size(); }
};

// One coding step: an interval of a total, or of 2^bits when bits > 0.
struct step {
    std::uint32_t low, high, total;
    unsigned bits;
};

// Draws intervals from one kind of distribution, the way the models do:
// wide and narrow intervals, totals up to 2^16, escapes at the top.
std::vector<step> make_steps(std::uint32_t seed, std::uint32_t max_total, unsigned bits, int count) {
    std::mt19937 rng(seed);
    std::vector<step> steps;
    for (int i = 0; i < count; ++i) {
        std::uint32_t total = bits ? (1u << bits) : 1 + rng() % max_total;
        std::uint32_t low, high;
        switch (rng() % 3) {
        case 0:  // most probable symbol
            low = 0;
            high = total - total / 64 > 0 ? total - total / 64 : 1;
            break;
        case 1:  // escape of width 1 at the top
            low = total - 1;
            high = total;
            break;
        default:
            low = rng() % total;
            high = low + 1 + rng() % (total - low);
        }
        steps.push_back({low, high, total, bits});
    }
    return steps;
}

std::string encode(const std::vector<step>& steps) {
    string_output out;
    algorithm::range_encoder enc(&out);
    for (const step& s : steps) {
        if (s.bits)
            enc.encode_shift(s.low, s.high, s.bits);
        else
            enc.encode(s.low, s.high, s.total);
        enc.normalize();
    }
    enc.flush();
    EXPECT_EQ(enc.written(), out.bytes.size());
    return out.bytes;
}

TEST(range_coder, decodes_what_the_encoder_wrote_and_reads_exactly_its_bytes) {
    struct {
        std::uint32_t max_total;
        unsigned bits;
    } const kinds[] = {{2, 0}, {257, 0}, {65536, 0}, {0, 14}, {0, 16}, {0, 1}};
    for (const auto& kind : kinds) {
        for (std::uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(testing::Message() << kind.max_total << "/" << kind.bits << " seed " << seed);
            std::vector<step> steps = make_steps(seed, kind.max_total, kind.bits, 20000);
            bytes_input in(encode(steps));
            algorithm::range_decoder dec(&in);
            dec.init();
            for (const step& s : steps) {
                std::uint32_t count = s.bits ? dec.get_freq_shift(s.bits) : dec.get_freq(s.total);
                ASSERT_GE(count, s.low);
                ASSERT_LT(count, s.high);
                dec.decode(s.low, s.high);
                dec.normalize();
            }
            EXPECT_EQ(in.past_end, 0);
            EXPECT_EQ(in.get(), -1);
        }
    }
}

// The multiplication that stands in for range / total: exact for every
// total the models use, at the ranges where a rounding error would show
// first (the largest, and those just below and at a multiple of the total).
TEST(range_decoder, a_reciprocal_divides_exactly) {
    for (std::uint32_t total = 2; total <= 65536; ++total) {
        const std::uint64_t reciprocal = algorithm::range_decoder::reciprocal_of(total);
        const std::uint32_t top = 0xFFFFFFFFu / total * total;
        for (const std::uint32_t value : {0xFFFFFFFFu, 0xFFFFFFFEu, top, top - 1, total, total - 1, 0x10000u, 0xFFFFu,
                                          0u}) {
            ASSERT_EQ(algorithm::range_decoder::quotient(value, reciprocal), value / total)
                << value << " / " << total;
        }
    }
}

TEST(range_coder, an_empty_stream_is_the_four_bytes_of_low) {
    string_output out;
    algorithm::range_encoder enc(&out);
    enc.flush();
    EXPECT_EQ(out.bytes, std::string(4, '\0'));
}

TEST(range_decoder, init_at_the_end_of_the_input_sets_every_bit_of_code) {
    bytes_input empty("");
    algorithm::range_decoder dec(&empty);
    dec.init();
    EXPECT_EQ(dec.code(), 0xFFFFFFFFu);

    // One byte past the end replaces the whole window, not just its low byte.
    bytes_input three(std::string("\x12\x34\x56", 3));
    algorithm::range_decoder short_dec(&three);
    short_dec.init();
    EXPECT_EQ(short_dec.code(), 0xFFFFFFFFu);

    bytes_input four(std::string("\x12\x34\x56\x78", 4));
    algorithm::range_decoder full(&four);
    full.init();
    EXPECT_EQ(full.code(), 0x12345678u);
    EXPECT_EQ(full.low(), 0u);
    EXPECT_EQ(full.range(), 0xFFFFFFFFu);
}

TEST(range_decoder, normalize_cuts_a_small_range_that_straddles_a_top_byte) {
    bytes_input in(std::string(16, '\0'));
    algorithm::range_decoder dec(&in);
    dec.init();
    dec.get_freq(0x10000u);  // range 0xFFFF
    dec.decode(0x100u, 0x101u);
    // [0x00FFFF00, 0x0100FEFF) crosses a 2^24 boundary with under 2^16 of
    // range: it is cut back to end at the boundary (0x100), then shifted.
    EXPECT_EQ(dec.low(), 0x00FFFF00u);
    dec.normalize();
    EXPECT_EQ(dec.range(), 0x10000u);
    EXPECT_EQ(dec.low(), 0xFFFF0000u);
    EXPECT_EQ(in.position(), 5u);
}

}  // namespace
