// The base of the output filters that look at or change every byte on its
// way to the target (digest, cipher, branch converter): every way of writing
// (strings, runs, copies, growth by resize) ends in one call, pass().
#pragma once

#include <cstdint>
#include <string>

#include "stream/filter.h"

namespace algorithm {

class byte_filter_output : public stream::filter_output {
public:
    using stream::filter_output::filter_output;

    void write(const std::string& bytes) override { stream::output::write(bytes); }
    void write(const void* buffer, std::uint32_t count) override {
        if (buffer != nullptr && count > 0) pass(static_cast<const std::uint8_t*>(buffer), count);
    }
    void put(std::uint8_t byte) override { pass(&byte, 1); }
    void fill(std::uint64_t count, std::uint8_t byte) override { stream::output::fill(count, byte); }
    void copy_from(stream::input& source) override { stream::output::copy_from(source); }
    // Growth is written as zero bytes through pass().
    void resize(std::uint64_t size) override { stream::output::resize(size); }

protected:
    // Handles `count` (at least 1) bytes written to this stream, in order.
    virtual void pass(const std::uint8_t* data, std::uint32_t count) = 0;
};

}  // namespace algorithm
