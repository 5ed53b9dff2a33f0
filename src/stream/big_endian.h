// Fixed-width big-endian integers: the reader of item properties and file
// metadata fields, and the matching writers.
#pragma once

#include <cstdint>

#include "stream/filter.h"

namespace stream {

// Given-back bytes go to the source, so the reader can be put over any input
// for a few fields and dropped again without losing a byte.
//
// The end of the source is not detected: a missing byte enters the value as
// -1, which sets every bit from its own byte upward. Read these fields only
// where the bytes exist.
class big_endian_input : public passthrough_input {
public:
    explicit big_endian_input(input* source) : passthrough_input(source) {}
    ~big_endian_input() override;

    virtual std::uint8_t read_u8();
    virtual std::uint16_t read_u16();
    virtual std::uint32_t read_u24();
    virtual std::uint32_t read_u32();
    virtual std::uint64_t read_u64();
};

// The first byte written is the most significant.
void write_u16(output& out, std::uint16_t value);
void write_u24(output& out, std::uint32_t value);  // the low 24 bits
void write_u32(output& out, std::uint32_t value);
void write_u64(output& out, std::uint64_t value);

}  // namespace stream
