// Decoded element data held in memory, within a bound.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "format/exception.h"
#include "stream/input.h"
#include "stream/vector_output.h"

namespace format::velk {

// A vector output that raises `what` as soon as more than `limit` bytes
// arrive, so that compressed data cannot fill memory far beyond the size
// an element claims or its reader accepts.
class bounded_output : public stream::vector_output {
public:
    bounded_output(std::vector<std::uint8_t>& data, std::uint64_t limit, const char* what, const char* where)
        : vector_output(data, data.size()), start_(data.size()), limit_(limit), what_(what), where_(where) {}

    using vector_output::write;
    void write(const void* buffer, std::uint32_t count) override {
        admit(count);
        vector_output::write(buffer, count);
    }
    void put(std::uint8_t byte) override {
        admit(1);
        vector_output::put(byte);
    }
    void resize(std::uint64_t size) override {
        if (size > position()) admit(size - position());
        vector_output::resize(size);
    }
    void copy_from(stream::input& source) override {
        const std::uint64_t size = source.size();
        if (size != stream::unknown_size) admit(size - std::min(size, source.position()));
        vector_output::copy_from(source);
    }

private:
    void admit(std::uint64_t count) {
        const std::uint64_t taken = position() - start_;
        if (count > limit_ - std::min(limit_, taken)) throw format::exception(what_, where_);
    }

    std::uint64_t start_;
    std::uint64_t limit_;
    const char* what_;
    const char* where_;
};

}  // namespace format::velk
