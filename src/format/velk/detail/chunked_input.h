// Delivers the bytes of one chunk run after another as one stream.
//
// A run is a sequence of chunks, each a length in the number code, an
// alignment and that many bytes; a zero length ends the run. An element's
// data is two runs: the data run, then the check run with the expected
// digest values.
#pragma once

#include <cstdint>

#include "stream/filter.h"

namespace format::velk {

class chunked_input : public stream::filter_input {
public:
    explicit chunked_input(stream::input* source) : stream::filter_input(source) {}
    // Steps over whatever is left of the current run; errors are ignored.
    ~chunked_input() override;

    using stream::filter_input::unread;

    // Moves on to the next run. Bytes given back are dropped and the rest of
    // the current run, up to and including its closing zero length, is
    // stepped over first, so the next run starts where it really starts
    // whether or not the reader stopped exactly at a chunk's end.
    void start() override;
    void finish() override {}

    // The source's size says nothing about a run's length.
    std::uint64_t size() override { return stream::unknown_size; }

    bool ended() const noexcept { return ended_; }

protected:
    std::uint32_t do_read(void* buffer, std::uint32_t count) override;
    std::int32_t do_get() override;
    // Skips within the run (a forwarded skip would step over chunk lengths).
    std::uint64_t do_skip(std::uint64_t count) override;
    std::uint64_t do_position() override { return delivered_; }

private:
    void refill();
    void step_over_rest();
    // Moves up to count bytes of the run with take(done, want).
    template <class Take>
    std::uint64_t drain(std::uint64_t count, Take take);

    std::uint32_t remaining_ = 0;
    bool ended_ = false;
    std::uint64_t delivered_ = 0;
};

}  // namespace format::velk
