// Tiny in-memory streams for the codec tests: a source that can be told to
// deliver at most a few bytes per read (to cross every buffer boundary) and a
// sink that keeps what it is given.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "stream/input.h"
#include "stream/output.h"
#include "support/bytes.h"

namespace velmora::test {

class bytes_input : public stream::input {
public:
    explicit bytes_input(bytes data, std::uint32_t most_per_read = 0xFFFFFFFFu)
        : data_(std::move(data)), most_(most_per_read) {}

    std::size_t at() const { return at_; }

protected:
    std::uint32_t do_read(void* buffer, std::uint32_t count) override {
        auto n = static_cast<std::uint32_t>(std::min<std::size_t>({count, most_, data_.size() - at_}));
        if (n > 0) std::memcpy(buffer, data_.data() + at_, n);
        at_ += n;
        return n;
    }
    std::int32_t do_get() override { return at_ < data_.size() ? data_[at_++] : -1; }
    std::uint64_t do_position() override { return at_; }

private:
    bytes data_;
    std::size_t most_;
    std::size_t at_ = 0;
};

class bytes_output : public stream::output {
public:
    using stream::output::write;
    void write(const void* buffer, std::uint32_t count) override {
        if (buffer == nullptr) return;
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        data.insert(data.end(), p, p + count);
    }
    void put(std::uint8_t byte) override { data.push_back(byte); }
    std::uint64_t position() override { return data.size(); }

    bytes data;
};

// Reads `in` to its end, `chunk` bytes per read (0: one get() at a time).
inline bytes drain(stream::input& in, std::uint32_t chunk) {
    bytes out;
    if (chunk == 0) {
        for (std::int32_t b; (b = in.get()) != -1;) out.push_back(static_cast<std::uint8_t>(b));
        return out;
    }
    bytes piece(chunk);
    while (std::uint32_t r = in.read(piece.data(), chunk)) out.insert(out.end(), piece.begin(), piece.begin() + r);
    return out;
}

}  // namespace velmora::test
