// Frames bytes into one chunk run: each chunk is its length in the number
// code, an alignment and the bytes; a zero length closes the run.
//
// Holds at most one chunk in memory, so a run of any length streams through.
#pragma once

#include <cstdint>
#include <vector>

#include "stream/output.h"

namespace stream {
class bit_output;
}

namespace format::velk {

class chunk_output : public stream::output {
public:
    // `bits` is the element stream; the bytes of each chunk go straight to
    // its target after the alignment. `chunk_size` is 1 or more.
    chunk_output(stream::bit_output& bits, std::uint32_t chunk_size);

    using stream::output::write;
    void write(const void* buffer, std::uint32_t count) override;
    void put(std::uint8_t byte) override;
    // Bytes taken since construction.
    std::uint64_t position() override { return delivered_; }
    // Puts the chunk at hand and the closing zero length; once only.
    void finish() override;

private:
    void emit();

    stream::bit_output& bits_;
    std::vector<std::uint8_t> chunk_;
    std::uint32_t chunk_size_;
    std::uint64_t delivered_ = 0;
    bool finished_ = false;
};

}  // namespace format::velk
