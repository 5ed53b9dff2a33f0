// Writes into a byte vector that the caller owns, growing it as needed. The
// vector must outlive the stream and must not be resized elsewhere while
// the stream is in use.
#pragma once

#include <cstdint>
#include <vector>

#include "stream/output.h"

namespace stream {

class vector_output : public output {
public:
    // Writes from index position on: 0 with an empty vector fills a new one,
    // the vector's length appends, anything below overwrites.
    explicit vector_output(std::vector<std::uint8_t>& vector, std::uint64_t position = 0)
        : vector_(&vector), position_(position) {}

    using output::write;
    void write(const void* buffer, std::uint32_t count) override;
    void put(std::uint8_t byte) override;
    // Needs the source's size: refuses an input of unknown size, or one that
    // would take the vector past 0xFFFFFFFF bytes.
    void copy_from(input& source) override;
    std::uint64_t position() override { return position_; }
    // Grows the vector to size; never below the position.
    void resize(std::uint64_t size) override;

protected:
    // For outputs that can move their position (a seekable vector output).
    void set_position(std::uint64_t position) noexcept { position_ = position; }

private:
    std::vector<std::uint8_t>* vector_;
    std::uint64_t position_;
};

}  // namespace stream
