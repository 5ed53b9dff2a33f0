// The range encoder that writes what algorithm::range_decoder reads.
//
// Its arithmetic is the decoder's, step for step: encode (or encode_shift)
// is get_freq and decode in one call, and the caller must call normalize at
// exactly the points where its decoder calls it, including once after the
// final symbol. flush then writes the four bytes of `low`; the decoder's
// init and normalize calls read exactly the bytes written, never past them
// (a byte read past the end would set all 32 bits of the decoder's `code`).
//
// Bytes are collected in a small buffer and reach the target in order, in
// blocks; flush hands over everything.
#pragma once

#include <array>
#include <cstdint>

#include "stream/output.h"

namespace algorithm {

class range_encoder {
public:
    // Writes to `target`, which it does not own.
    explicit range_encoder(stream::output* target) : target_(target) {}
    range_encoder(const range_encoder&) = delete;
    range_encoder& operator=(const range_encoder&) = delete;

    // Starts a new stream after flush (a new encoder is already started).
    void init() {
        low_ = 0;
        range_ = 0xFFFFFFFFu;
    }

    // Encodes [low_count, high_count) of `total`, at most 2^16.
    void encode(std::uint32_t low_count, std::uint32_t high_count, std::uint32_t total) {
        range_ /= total;
        low_ += range_ * low_count;
        range_ *= high_count - low_count;
    }

    // encode with a total of 2^bits, bits at most 16.
    void encode_shift(std::uint32_t low_count, std::uint32_t high_count, unsigned bits) {
        range_ >>= bits;
        low_ += range_ * low_count;
        range_ *= high_count - low_count;
    }

    void normalize() {
        for (;;) {
            if (((low_ + range_) ^ low_) >= (1u << 24)) {
                if (range_ >= (1u << 16)) return;
                range_ = (0u - low_) & 0xFFFFu;
            }
            put(static_cast<std::uint8_t>(low_ >> 24));
            range_ <<= 8;
            low_ <<= 8;
        }
    }

    // Ends the stream: writes the four bytes of `low` and hands every
    // collected byte to the target. Call init before encoding again.
    void flush();

    // Hands the bytes collected so far to the target (not the final ones).
    void drain();

    // Bytes produced so far, handed over or not.
    std::uint64_t written() const noexcept { return written_ + fill_; }

private:
    void put(std::uint8_t byte) {
        if (fill_ == buffer_.size()) drain();
        buffer_[fill_++] = byte;
    }

    std::uint32_t low_ = 0;
    std::uint32_t range_ = 0xFFFFFFFFu;
    stream::output* target_;
    std::uint32_t fill_ = 0;
    std::uint64_t written_ = 0;
    std::array<std::uint8_t, 16384> buffer_;
};

}  // namespace algorithm
