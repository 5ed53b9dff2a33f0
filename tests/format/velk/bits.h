// Hand-made bit streams for the framing tests: numbers in the archive's
// code, single bits and raw bytes, least significant bit first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stream/bit_output.h"
#include "stream/number_coder.h"
#include "stream/vector_output.h"

namespace format::velk::test {

class bit_builder {
public:
    bit_builder& num(std::uint64_t v) {
        stream::bitcount_code.write_number(v, bits_);
        return *this;
    }
    bit_builder& bit(std::uint32_t b) {
        bits_.write_bit(b);
        return *this;
    }
    bit_builder& align() {
        bits_.align();
        return *this;
    }
    bit_builder& raw(const std::string& bytes) {
        bits_.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        return *this;
    }
    // One chunk run of the given chunks (aligned), closed by a zero length.
    bit_builder& run(const std::vector<std::string>& chunks) {
        for (const auto& c : chunks) num(c.size()).align().raw(c);
        return num(0).align();
    }
    std::string str() {
        bits_.align();
        return std::string(bytes_.begin(), bytes_.end());
    }

private:
    std::vector<std::uint8_t> bytes_;
    stream::vector_output out_{bytes_};
    stream::bit_output bits_{&out_};
};

}  // namespace format::velk::test
