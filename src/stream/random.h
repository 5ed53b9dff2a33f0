// Random-access streams: one `seek` moves where the next read or write acts.
#pragma once

#include <cstdint>

#include "stream/input.h"
#include "stream/output.h"

namespace stream::random {

class seekable {
public:
    virtual ~seekable() = default;
    virtual void seek(std::uint64_t position) = 0;
};

// Gives bytes back and skips by moving its position, never by reading: after
// unread, the next read reads the medium again, whatever bytes were passed.
class input : public seekable, public virtual stream::input {
public:
    ~input() override;

    void unread(const void* buffer, std::uint32_t count) override;
    void unread(std::uint8_t byte) override;
    // Cannot skip past the end: stops there and reports the shorter count.
    std::uint64_t skip(std::uint64_t count) override;

    // Required of every concrete random input: do_get, do_position, size, seek.
};

class output : public seekable, public virtual stream::output {
public:
    ~output() override;
    // Required of every concrete random output: put, position, size, resize, seek.
};

}  // namespace stream::random
