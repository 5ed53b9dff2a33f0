// Standard output as the stream that an archive or a file's bytes are
// written to: forward only, its position counted (a pipe has none).
#pragma once

#include <cstdint>

#include "io/item.h"
#include "stream/output.h"

namespace velk {

class standard_output : public stream::output {
public:
    // Opens standard output; raises io::exception when there is none.
    standard_output();
    ~standard_output() override;

    using stream::output::write;
    // Raises tool_error ("standard output: No space left on device").
    void write(const void* buffer, std::uint32_t count) override;
    void put(std::uint8_t byte) override { write(&byte, 1); }
    std::uint64_t position() override { return written_; }
    std::uint64_t size() override { return written_; }

private:
    io::file file_;
    std::uint64_t written_ = 0;
};

}  // namespace velk
