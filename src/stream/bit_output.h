// The writing side of the archive's bit stream: bits are placed from bit 0
// of each byte upward and whole bytes go to the target, lowest first.
//
// Byte operations (put, write, fill, copy_from) go through the bits too, so
// that they land after the bits written before them; when the stream stands
// on a byte boundary they pass to the target in bulk.
#pragma once

#include <cstdint>
#include <string>

#include "stream/filter.h"

namespace stream {

class bit_output : public filter_output {
public:
    explicit bit_output(output* target) : filter_output(target) {}
    // Writes out the last incomplete byte (padded with zero bits); never raises.
    ~bit_output() override;

    void write_bit(std::uint32_t bit);
    // The low n bits of value (n from 0 to 24), bit 0 first.
    void write_bits(std::uint32_t value, std::uint32_t n);
    // Writes out every pending bit, the last incomplete byte padded with zero
    // bits, so that the next bit starts a new byte.
    void align();
    std::int32_t pending_bits() const noexcept { return pending_; }

    void write(const std::string& bytes) override { output::write(bytes); }
    void write(const void* buffer, std::uint32_t count) override;
    void put(std::uint8_t byte) override;
    void fill(std::uint64_t count, std::uint8_t byte) override { output::fill(count, byte); }
    void copy_from(input& source) override { output::copy_from(source); }
    // The target's position plus the bytes that the pending bits begin.
    std::uint64_t position() override;
    void resize(std::uint64_t size) override;
    // Hands the whole bytes to the target; an incomplete byte stays.
    void flush() override;
    // Aligns, then closes the target.
    void close() override;

private:
    void put_whole_bytes();

    std::uint32_t accumulator_ = 0;
    std::int32_t pending_ = 0;
};

}  // namespace stream
