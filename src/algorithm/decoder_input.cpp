/*
 * Serves gets, reads, skips and copies from the decoded bytes between pos_ and fill_. When these
 * run short, refill() drops what was handed out and has produce() append more.
 */
#include "algorithm/decoder_input.h"

#include <algorithm>
#include <cstring>

#include "stream/output.h"

namespace algorithm {

decoder_input::decoder_input(stream::input* source) : stream::filter_input(source), out_(buffer_) {}

std::uint32_t decoder_input::refill() {
    if (pos_ < fill_) std::memmove(buffer_.data(), buffer_.data() + pos_, fill_ - pos_);
    fill_ -= pos_;
    // Added before pos_ is zeroed, so do_position() reports the same value before and after a
    // refill.
    consumed_ += pos_;
    pos_ = 0;
    buffer_.resize(fill_);
    // New bytes must land right behind the unread ones: with fill_ = 100 and pos_ = 90, ten bytes
    // are kept and produce() writes from offset 10.
    out_.seek(fill_);
    std::uint32_t n = produce(portion);
    fill_ += n;
    return n;
}

std::int32_t decoder_input::do_get() {
    if (pos_ >= fill_) refill();
    if (pos_ >= fill_) return -1;
    return buffer_[pos_++];
}

std::uint32_t decoder_input::do_read(void* buffer, std::uint32_t count) {
    auto* to = static_cast<std::uint8_t*>(buffer);
    std::uint32_t gathered = 0;
    while (count > 0) {
        std::uint32_t available = fill_ - pos_;
        // Refills even while some bytes are left. At the end of the data refill() may add nothing
        // though ten bytes still wait, so the loop tests what is available and not the result of
        // refill().
        if (count > available) {
            refill();
            available = fill_ - pos_;
            if (available == 0) break;
        }
        std::uint32_t k = std::min(count, available);
        std::memcpy(to + gathered, buffer_.data() + pos_, k);
        pos_ += k;
        gathered += k;
        count -= k;
    }
    return gathered;
}

std::uint64_t decoder_input::do_skip(std::uint64_t count) {
    std::uint64_t skipped = 0;
    while (skipped < count) {
        if (pos_ >= fill_ && refill() == 0) break;
        std::uint32_t k = static_cast<std::uint32_t>(std::min<std::uint64_t>(count - skipped, fill_ - pos_));
        pos_ += k;
        skipped += k;
    }
    return skipped;
}

std::uint64_t decoder_input::do_copy_to(stream::output& target) {
    std::uint64_t total = 0;
    for (;;) {
        if (pos_ < fill_) {
            std::uint32_t k = fill_ - pos_;
            target.write(buffer_.data() + pos_, k);
            pos_ += k;
            total += k;
        }
        if (refill() == 0) return total;
    }
}

}  // namespace algorithm
