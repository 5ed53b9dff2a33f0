// Standard output as the stream that an archive or a file's bytes are
// written to: forward only, its position counted (a pipe has none).
#pragma once

#include <cstdint>

#include "stream/output.h"

namespace velk {

// The reader of standard output has gone (a pipe closed early, as by
// head): the command stops without a message and exits with failure.
struct output_closed {};

class standard_output : public stream::output {
public:
    using stream::output::write;
    // Raises tool_error ("standard output: No space left on device"), or
    // output_closed.
    void write(const void* buffer, std::uint32_t count) override;
    void put(std::uint8_t byte) override { write(&byte, 1); }
    std::uint64_t position() override { return written_; }
    std::uint64_t size() override { return written_; }

private:
    std::uint64_t written_ = 0;
};

}  // namespace velk
