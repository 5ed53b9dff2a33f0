// Cuts one stream of bytes into consecutive pieces of given lengths, each
// written to its own target.
//
// A derived class attaches the first target and sets the first piece's
// length (set_limit) before the first byte arrives, and overrides
// next_file() to do the same for every later piece; the default attaches
// nothing, so any byte beyond the last piece raises "I have run out of
// files to write". A piece of length 0 is passed over without a write.
#pragma once

#include <cstdint>
#include <string>

#include "stream/filter.h"

namespace stream {

class multi_output : public filter_output {
public:
    multi_output() = default;
    ~multi_output() override;

    // Attaches the next piece's target and sets its length.
    virtual void next_file();

    void write(const std::string& bytes) override { output::write(bytes); }
    void write(const void* buffer, std::uint32_t count) override;
    void put(std::uint8_t byte) override;
    // Split at piece boundaries like write.
    void fill(std::uint64_t count, std::uint8_t byte) override { output::fill(count, byte); }
    void copy_from(input& source) override { output::copy_from(source); }
    // Bytes written over all pieces.
    std::uint64_t position() override { return total_; }
    std::uint64_t size() override { return unknown_size; }

    std::uint64_t limit() const noexcept { return limit_; }
    // Bytes written to the current piece.
    std::uint64_t current() const noexcept { return current_; }

protected:
    void set_limit(std::uint64_t length) noexcept { limit_ = length; }

private:
    // Moves to the next piece; raises when none is attached.
    void advance();

    std::uint64_t limit_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t current_ = 0;
};

}  // namespace stream
