// Small streams for the stream tests: sources and targets that record how
// they are called.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stream/array_stream.h"
#include "stream/random.h"
#include "stream/vector_output.h"

// Runs statement and checks that it raises Kind with exactly these texts.
#define EXPECT_RAISES(statement, Kind, where_text, what_text)         \
    do {                                                              \
        try {                                                         \
            statement;                                                \
            ADD_FAILURE() << #statement " raised nothing";            \
        } catch (const Kind& e) {                                     \
            EXPECT_EQ(e.where(), where_text);                         \
            EXPECT_EQ(e.what(), what_text);                           \
        }                                                             \
    } while (0)

namespace velmora::test {

inline std::vector<std::uint8_t> bytes(std::initializer_list<int> list) {
    std::vector<std::uint8_t> v;
    for (int b : list) v.push_back(static_cast<std::uint8_t>(b));
    return v;
}

// 0, 1, 2, ... n - 1 (mod 256).
inline std::vector<std::uint8_t> counting_bytes(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i);
    return v;
}

// Owns the bytes of a probe_input; a base so that they exist before the
// array input is built over them.
struct owned_bytes {
    std::vector<std::uint8_t> owned;
};

// An array input over its own copy of the data that logs every read that
// reaches the data.
class probe_input : private owned_bytes, public stream::array_input {
public:
    explicit probe_input(std::vector<std::uint8_t> data)
        : owned_bytes{std::move(data)},
          array_input(owned.data(), static_cast<std::uint32_t>(owned.size())) {}
    std::vector<std::uint32_t> reads;  // bytes delivered per read
    std::vector<std::uint32_t> asked;  // bytes asked per read

protected:
    std::uint32_t do_read(void* buffer, std::uint32_t count) override {
        std::uint32_t r = array_input::do_read(buffer, count);
        asked.push_back(count);
        reads.push_back(r);
        return r;
    }
};

// An input that only has the two required hooks, so every other operation
// is the base's default.
class get_only_input : public stream::input {
public:
    explicit get_only_input(std::vector<std::uint8_t> data) : data_(std::move(data)) {}
    std::uint32_t gets = 0;  // do_get calls

protected:
    std::int32_t do_get() override {
        ++gets;
        return at_ < data_.size() ? data_[at_++] : -1;
    }
    std::uint64_t do_position() override { return at_; }

private:
    std::vector<std::uint8_t> data_;
    std::size_t at_ = 0;
};

// A random input over a vector.
class vector_random_input : public stream::random::input {
public:
    explicit vector_random_input(std::vector<std::uint8_t> data) : data_(std::move(data)) {}
    std::uint64_t size() override { return data_.size(); }
    void seek(std::uint64_t p) override { at_ = p; }

protected:
    std::int32_t do_get() override { return at_ < data_.size() ? data_[at_++] : -1; }
    std::uint64_t do_position() override { return at_; }

private:
    std::vector<std::uint8_t> data_;
    std::uint64_t at_ = 0;
};

// A vector output that logs the count of every write.
class probe_output : public stream::vector_output {
public:
    probe_output() : vector_output(data) {}
    probe_output(const probe_output&) = delete;  // the base points at data
    probe_output& operator=(const probe_output&) = delete;
    using vector_output::write;
    void write(const void* buffer, std::uint32_t count) override {
        writes.push_back(count);
        vector_output::write(buffer, count);
    }
    void put(std::uint8_t byte) override {
        ++puts;
        vector_output::put(byte);
    }
    std::vector<std::uint8_t> data;
    std::vector<std::uint32_t> writes;
    std::uint32_t puts = 0;
};

// Reads everything left, byte by byte.
inline std::vector<std::uint8_t> drain(stream::input& in) {
    std::vector<std::uint8_t> v;
    for (std::int32_t c; (c = in.get()) >= 0;) v.push_back(static_cast<std::uint8_t>(c));
    return v;
}

}  // namespace velmora::test
