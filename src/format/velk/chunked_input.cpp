/*
 * Presents a run of chunks, each preceded by its length, as one continuous input that ends at a
 * length of 0. refill reads the next length when the current chunk is used up, and the reading and
 * skipping methods all go through it. Destruction and start step over what is left, so that the
 * source stands behind the run.
 */
#include "format/velk/detail/chunked_input.h"

#include <algorithm>

#include "format/velk/element_header.h"
#include "stream/binary_input.h"

namespace format::velk {

chunked_input::~chunked_input() {
    try {
        step_over_rest();
    } catch (...) {
        // Destruction never raises; a damaged run is reported by its reader.
    }
}

// Does nothing inside a chunk or after the end, so it can be called before every read.
void chunked_input::refill() {
    if (remaining_ != 0 || ended_) return;
    stream::binary_input bits(next_);
    remaining_ = static_cast<std::uint32_t>(read_integer(bits));
    // The length is read as bits, while the chunk's data begins on a whole byte.
    bits.align();
    ended_ = remaining_ == 0;
}

void chunked_input::step_over_rest() {
    while (!ended_) {
        if (remaining_ > 0 && next_->skip(remaining_) < remaining_) {
            // The source ended inside a chunk: nothing more can follow.
            remaining_ = 0;
            ended_ = true;
            return;
        }
        remaining_ = 0;
        refill();
    }
}

void chunked_input::start() {
    // Bytes already waiting in the base class belong to the old run and must not appear in the new
    // one.
    if (std::uint32_t waiting = pending(); waiting > 0) input::skip(waiting);
    step_over_rest();
    remaining_ = 0;
    ended_ = false;
    delivered_ = 0;
}

std::int32_t chunked_input::do_get() {
    refill();
    if (ended_) return -1;
    std::int32_t c = next_->get();
    if (c == -1) {
        // A source that ends inside a chunk ends the run.
        remaining_ = 0;
        ended_ = true;
        return -1;
    }
    ++delivered_;
    --remaining_;
    return c;
}

// Calls take once or more per chunk and returns less than count only when the run has ended. With
// chunks of 5 and 3 bytes, a count of 7 takes 5, then 2, and leaves remaining_ at 1.
template <class Take>
std::uint64_t chunked_input::drain(std::uint64_t count, Take take) {
    std::uint64_t done = 0;
    while (done < count && !ended_) {
        refill();
        if (ended_) break;
        // Capped at the chunk's remainder, since the bytes after it are the next length and not
        // data.
        const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(count - done, remaining_));
        const std::uint32_t r = take(done, want);
        if (r == 0) {
            // A source that ends inside a chunk ends the run.
            remaining_ = 0;
            ended_ = true;
            break;
        }
        done += r;
        delivered_ += r;
        remaining_ -= r;
    }
    return done;
}

std::uint32_t chunked_input::do_read(void* buffer, std::uint32_t count) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    return static_cast<std::uint32_t>(drain(count, [&](std::uint64_t done, std::uint32_t want) {
        return next_->read(bytes + done, want);
    }));
}

std::uint64_t chunked_input::do_skip(std::uint64_t count) {
    return drain(count, [&](std::uint64_t, std::uint32_t want) {
        return static_cast<std::uint32_t>(next_->skip(want));
    });
}

}  // namespace format::velk
