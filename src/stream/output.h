// The sink interface through which every byte of the system is written.
//
// Concrete outputs supply `put` and `position` and, for bulk speed,
// `write(buffer, count)`; the base writes byte by byte otherwise. `fill`
// and `copy_from` reach the output as runs through `write(buffer, count)`.
// Inherited virtually, as `stream::input` is.
#pragma once

#include <cstdint>
#include <string>

namespace stream {

class input;

class output {
public:
    output() = default;
    output(const output&) = default;
    output& operator=(const output&) = default;
    virtual ~output();

    virtual void start() {}
    virtual void finish() {}

    virtual void write(const std::string& bytes);
    // Nothing is written when buffer is null or count is 0.
    virtual void write(const void* buffer, std::uint32_t count);
    virtual void put(std::uint8_t byte) = 0;
    virtual void fill(std::uint64_t count, std::uint8_t byte);
    // Appends everything that is left in `source`: by default the source's
    // copy_to, so an input must not implement do_copy_to by copy_from.
    virtual void copy_from(input& source);
    // Where the next byte goes.
    virtual std::uint64_t position() = 0;
    // The length of what the stream holds.
    virtual std::uint64_t size();
    // Grows with zero bytes; refuses to shrink.
    virtual void resize(std::uint64_t size);
    // Hands buffered bytes to the next stream.
    virtual void flush() {}
    // Flushes, then syncs the stream below, down to the medium.
    virtual void sync() { flush(); }
    virtual void close() { flush(); }

    // For drivers: a producer stores position() here when it starts and
    // reports position() - mark as the number of bytes it produced.
    std::uint64_t mark = 0;
};

}  // namespace stream
