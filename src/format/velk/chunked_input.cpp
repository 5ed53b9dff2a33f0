#include "format/velk/chunked_input.h"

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

void chunked_input::refill() {
    if (remaining_ != 0 || ended_) return;
    stream::binary_input bits(next_);
    remaining_ = static_cast<std::uint32_t>(read_integer(bits));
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

std::uint32_t chunked_input::do_read(void* buffer, std::uint32_t count) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::uint32_t gathered = 0;
    while (gathered < count && !ended_) {
        refill();
        if (ended_) break;
        std::uint32_t r = next_->read(bytes + gathered, std::min(count - gathered, remaining_));
        if (r == 0) {
            remaining_ = 0;
            ended_ = true;
            break;
        }
        gathered += r;
        delivered_ += r;
        remaining_ -= r;
    }
    return gathered;
}

std::uint64_t chunked_input::do_skip(std::uint64_t count) {
    std::uint64_t done = 0;
    while (done < count && !ended_) {
        refill();
        if (ended_) break;
        std::uint64_t want = std::min<std::uint64_t>(count - done, remaining_);
        std::uint64_t r = next_->skip(want);
        if (r == 0) {
            remaining_ = 0;
            ended_ = true;
            break;
        }
        done += r;
        delivered_ += r;
        remaining_ -= static_cast<std::uint32_t>(r);
    }
    return done;
}

}  // namespace format::velk
