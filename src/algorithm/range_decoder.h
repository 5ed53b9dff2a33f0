// The carry-less range decoder shared by both decompressors.
//
// A symbol is decoded in two calls: get_freq (or get_freq_shift) narrows the
// range to one step of the total and returns where `code` falls; the caller
// maps that count to its interval [low count, high count) and removes it with
// decode. The caller decides when to normalize: the stream layout depends on
// it, so each decompressor fixes its own points.
//
// Once the input has ended every byte taken reads as -1, which sets all 32
// bits of `code` (not just the low 8): decisions then land at the top of
// their total, where the models keep their escapes.
#pragma once

#include <cstdint>

#include "stream/buffered_stream.h"
#include "stream/input.h"

namespace algorithm {

class range_decoder {
public:
    // Takes bytes from `source`, which it does not own.
    explicit range_decoder(stream::input* source) : source_(source) {}
    // The decompressors' sources: bytes come from the read-ahead directly.
    explicit range_decoder(stream::buffered_input* source) : source_(source), buffered_(source) {}

    // Starts decoding: reads the first four bytes.
    void init() {
        low_ = 0;
        code_ = 0;
        range_ = 0xFFFFFFFFu;
        for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | next_byte();
    }

    // Shifts in bytes until the range has at least 16 significant bits again.
    void normalize() {
        for (;;) {
            if (((low_ + range_) ^ low_) >= (1u << 24)) {
                if (range_ >= (1u << 16)) return;
                range_ = (0u - low_) & 0xFFFFu;
            }
            code_ = (code_ << 8) | next_byte();
            range_ <<= 8;
            low_ <<= 8;
        }
    }

    // `total` must not exceed 2^16 (the range after normalize is at least
    // that). The result may reach or exceed total on damaged data.
    std::uint32_t get_freq(std::uint32_t total) {
        range_ /= total;
        return (code_ - low_) / range_;
    }

    // get_freq with a total of 2^bits, bits at most 16.
    std::uint32_t get_freq_shift(unsigned bits) {
        range_ >>= bits;
        return (code_ - low_) / range_;
    }

    // get_freq in two steps, for callers that compare instead of dividing:
    // count < c exactly when offset() < c * range() after divide(total).
    void divide(std::uint32_t total) { range_ /= total; }
    std::uint32_t offset() const noexcept { return code_ - low_; }
    // divide(total) by a multiplication: `reciprocal` is 2^64 / total
    // rounded up (reciprocal_of), total from 2 to 2^16. Then the high half of
    // range * reciprocal is exactly range / total for every 32-bit range (the
    // rounding error stays below 2^-32 of a step), and a multiplication takes
    // a fraction of a division's time on the path from one decision to the
    // next.
    void divide_by(std::uint64_t reciprocal) { range_ = quotient(range_, reciprocal); }
    static constexpr std::uint64_t reciprocal_of(std::uint32_t total) { return ~std::uint64_t{0} / total + 1; }
    static constexpr std::uint32_t quotient(std::uint32_t value, std::uint64_t reciprocal) {
        __extension__ using wide = unsigned __int128;
        return static_cast<std::uint32_t>((wide{value} * reciprocal) >> 64);
    }

    // Whether get_freq_shift(bits) would return less than `count` (at most
    // 2^bits), without its division.
    bool below_shift(unsigned bits, std::uint32_t count) {
        range_ >>= bits;
        return code_ - low_ < std::uint64_t{range_} * count;
    }

    // Removes [low_count, high_count) of the step set by the last get_freq.
    void decode(std::uint32_t low_count, std::uint32_t high_count) {
        low_ += range_ * low_count;
        range_ *= high_count - low_count;
    }

    // Bytes taken after the input ended. A whole stream is read to its last
    // byte and no further (or a few bytes further, by a writer that leaves
    // the last decisions to the end-of-input rule); a damaged one goes on
    // deciding from the constant code, so decoders bound their output by it.
    std::uint32_t past_end() const noexcept { return past_end_; }
    // How far past the last byte an encoder wrote a decoder may read: the
    // width of its code register.
    static constexpr std::uint32_t reach = 4;
    void reset_past_end() noexcept { past_end_ = 0; }

    std::uint32_t low() const noexcept { return low_; }
    std::uint32_t code() const noexcept { return code_; }
    std::uint32_t range() const noexcept { return range_; }

private:
    // -1 at the end becomes all ones on purpose.
    std::uint32_t next_byte() {
        const std::int32_t c = buffered_ != nullptr ? buffered_->next() : source_->get();
        past_end_ += c < 0;
        return static_cast<std::uint32_t>(c);
    }

    std::uint32_t low_ = 0;
    std::uint32_t code_ = 0;
    std::uint32_t range_ = 0;
    stream::input* source_;
    stream::buffered_input* buffered_ = nullptr;
    std::uint32_t past_end_ = 0;
};

}  // namespace algorithm
