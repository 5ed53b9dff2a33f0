// Throws its bytes away and counts them: the target of the pieces of a
// stream that are not kept.
#pragma once

#include <cstdint>

#include "stream/output.h"

namespace stream {

class counting_output : public output {
public:
    using output::write;
    void write(const void* buffer, std::uint32_t count) override {
        if (buffer != nullptr) count_ += count;
    }
    void put(std::uint8_t) override { ++count_; }
    void fill(std::uint64_t count, std::uint8_t) override { count_ += count; }
    // copy_from is the base's: it drains the source through write, which
    // counts what the source delivered.
    std::uint64_t position() override { return count_; }
    std::uint64_t size() override { return count_; }
    void resize(std::uint64_t) override {}

private:
    std::uint64_t count_ = 0;
};

}  // namespace stream
