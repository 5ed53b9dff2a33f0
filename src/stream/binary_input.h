// The reader of the archive's bit stream.
//
// Bits are taken from each source byte least significant first; a group of
// n bits read at once has the first bit read as its bit 0. Source bytes are
// fetched one at a time, only when the bits at hand do not suffice, so that
// another reader can take over the source at any aligned point: after
// align(), position() is exactly that of the next byte to read.
//
// As a stream::input it delivers groups of 8 bits as bytes, aligned or not.
// It cannot give bytes back: unread raises.
#pragma once

#include <cstdint>

#include "stream/filter.h"

namespace stream {

class binary_input : public filter_input {
public:
    explicit binary_input(input* source) : filter_input(source) {}
    ~binary_input() override;

    // The next bit, 0 or 1, or -1 when the source has ended.
    std::int32_t read_bit();
    // The next n bits (n from 0 to 24), or 0xFFFFFFFF when the source ends
    // before n bits are available; the bytes fetched then stay pending.
    std::uint32_t read_bits(std::uint32_t n);
    // Drops the pending bits that do not make a whole byte.
    void align();
    // Bits fetched and not yet consumed.
    std::int32_t pending_bits() const noexcept { return pending_; }

    // Raise "I don't do unread()"; nothing changes.
    void unread(const void* buffer, std::uint32_t count) override;
    void unread(std::uint8_t byte) override;

protected:
    std::uint32_t do_read(void* buffer, std::uint32_t count) override;
    std::int32_t do_get() override;
    std::uint64_t do_skip(std::uint64_t count) override;

private:
    bool fill_to(std::int32_t n);

    std::uint32_t accumulator_ = 0;  // the next bit is bit 0; bits above pending_ are 0
    std::int32_t pending_ = 0;
};

}  // namespace stream
