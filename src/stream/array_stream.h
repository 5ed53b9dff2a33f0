// Streams over a byte array that the caller owns; the array must outlive
// the stream and stay where it is.
#pragma once

#include <cstdint>

#include "stream/input.h"
#include "stream/output.h"

namespace stream {

// Reads data[position] to data[size - 1].
class array_input : public input {
public:
    // A position beyond size starts at the end.
    array_input(const void* data, std::uint32_t size, std::uint32_t position = 0);

    std::uint64_t size() override { return size_; }

protected:
    std::uint32_t do_read(void* buffer, std::uint32_t count) override;
    std::int32_t do_get() override;
    // Raises "cannot skip more than the maximum array size" for a count of
    // 2^32 or more.
    std::uint64_t do_skip(std::uint64_t count) override;
    std::uint64_t do_copy_to(output& target) override;
    std::uint64_t do_position() override { return position_; }

private:
    const std::uint8_t* data_;
    std::uint32_t size_;
    std::uint32_t position_;
};

// Writes into buffer[position] up to buffer[capacity - 1]; never grows.
class array_output : public output {
public:
    array_output(void* buffer, std::uint32_t capacity, std::uint32_t position = 0);

    using output::write;
    // Stores what fits, then raises "cannot write past the end of a
    // fixed-size buffer" if anything is left.
    void write(const void* buffer, std::uint32_t count) override;
    void put(std::uint8_t byte) override;
    // Needs the source's size to fit in the room left; an input of unknown
    // size is refused.
    void copy_from(input& source) override;
    std::uint64_t position() override { return position_; }
    // Only to the current size.
    void resize(std::uint64_t size) override;

private:
    std::uint8_t* buffer_;
    std::uint32_t capacity_;
    std::uint32_t position_;
};

}  // namespace stream
