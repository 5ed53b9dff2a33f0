#include "algorithm/converter_input.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace algorithm {

namespace {
// A large read is served in pieces, so the buffer stays small whatever the
// caller asks for.
constexpr std::uint32_t piece = 65536;
}  // namespace

converter_input::converter_input(stream::input* source, std::unique_ptr<branch_converter> converter)
    : filter_input(source), converter_(std::move(converter)) {}

// How many bytes at the front of the buffer may be handed out for a request
// of n: reads until lookahead() + n bytes are held or the source ends, and
// converts what has not been converted.
std::uint32_t converter_input::fill(std::uint32_t n) {
    if (ended_) return ready_;
    const std::size_t want = std::size_t{converter_->lookahead()} + n;
    std::size_t have = buffer_.size();
    bool end_now = false;
    if (have < want) {
        buffer_.resize(want);
        while (have < want) {
            std::uint32_t r = next_->read(buffer_.data() + have, static_cast<std::uint32_t>(want - have));
            if (r == 0) {
                end_now = true;
                break;
            }
            have += r;
        }
        buffer_.resize(have);
    }
    std::uint32_t done = converter_->convert(buffer_.data() + ready_, static_cast<std::uint32_t>(have - ready_));
    if (end_now) {
        ended_ = true;
        ready_ = static_cast<std::uint32_t>(have);
        return ready_;
    }
    return ready_ + done;
}

void converter_input::take(std::uint8_t* target, std::uint32_t count, std::uint32_t avail) {
    std::memcpy(target, buffer_.data(), count);
    buffer_.erase(buffer_.begin(), buffer_.begin() + count);
    ready_ = avail - count;
}

std::uint32_t converter_input::do_read(void* buffer, std::uint32_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t total = 0;
    while (total < count) {
        std::uint32_t n = std::min(count - total, piece);
        std::uint32_t avail = fill(n);
        if (avail == 0) break;
        std::uint32_t k = std::min(n, avail);
        take(out + total, k, avail);
        total += k;
    }
    return total;
}

std::int32_t converter_input::do_get() {
    std::uint32_t avail = fill(1);
    if (avail == 0) return -1;
    std::uint8_t b;
    take(&b, 1, avail);
    return b;
}

std::uint64_t converter_input::do_skip(std::uint64_t count) { return stream::input::do_skip(count); }

std::uint64_t converter_input::do_position() { return next_->position() - buffer_.size(); }

}  // namespace algorithm
