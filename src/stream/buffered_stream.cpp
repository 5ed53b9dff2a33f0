/*
 * Keeps a block of memory between small reads or writes and the stream behind. On the input side,
 * the bytes from next_byte_ to fill_ are fetched but undelivered, and base_ ties the block to the
 * source's position; each method that moves one index adjusts the others to match. Whoever reads
 * the source next must call release() first or destroy the filter. On the output side, collected
 * bytes go out before anything that bypasses the buffer, which keeps the order.
 */
#include "stream/buffered_stream.h"

#include <algorithm>
#include <cstring>

#include "stream/stream_internal.h"

namespace stream {

// The buffer itself is not allocated here but at the first refill. A capacity of 0 becomes 1, so
// that a refill can make progress.
buffered_input::buffered_input(input* source, std::uint32_t capacity)
    : filter_input(source), capacity_(std::max<std::uint32_t>(capacity, 1)), base_(source->position()) {}

// Giving bytes back uses the source, which must therefore still exist at this point.
buffered_input::~buffered_input() {
    try {
        release();
    } catch (...) {
    }
}

std::uint32_t buffered_input::refill() {
    std::uint32_t left = fill_ - next_byte_;
    // Undelivered bytes move to the front; the ranges may overlap, hence memmove.
    if (left > 0 && next_byte_ > 0) std::memmove(buffer_.data(), buffer_.data() + next_byte_, left);
    fill_ = left;
    // base_ grows by exactly what next_byte_ loses, so the reported position does not change.
    base_ += next_byte_;
    next_byte_ = 0;
    if (buffer_.size() < capacity_) buffer_.resize(capacity_);
    // This 0 means no room, not the end of the source. The callers here refill only once the held
    // bytes are used up, so they do not meet it.
    if (fill_ >= capacity_) return 0;  // only after unread grew the buffer
    std::uint32_t r = next_->read(buffer_.data() + fill_, capacity_ - fill_);
    fill_ += r;
    return r;
}

std::int32_t buffered_input::do_get() {
    if (next_byte_ >= fill_) {
        refill();
        if (next_byte_ >= fill_) return -1;
    }
    return buffer_[next_byte_++];
}

std::uint32_t buffered_input::do_read(void* buffer, std::uint32_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t k = std::min(count, fill_ - next_byte_);
    if (k > 0) std::memcpy(out, buffer_.data() + next_byte_, k);
    next_byte_ += k;
    std::uint32_t wanted = count - k;
    if (wanted == 0) return k;
    // Judged by what is still missing, not by count: with capacity 100 and 20 bytes held, a read
    // of 60 lacks 40 and refills, while a read of 80 lacks 60 and goes direct.
    if (wanted >= capacity_ / 2) {
        // The buffer is used up: read straight into the caller's memory.
        std::uint32_t r = next_->read(out + k, wanted);
        // The held bytes are all delivered, so next_byte_ equals fill_ and the source stood at
        // base_ + next_byte_ before these r bytes.
        base_ += next_byte_ + r;
        next_byte_ = fill_ = 0;
        return k + r;
    }
    refill();
    std::uint32_t m = std::min(wanted, fill_);
    if (m > 0) std::memcpy(out + k, buffer_.data(), m);
    next_byte_ = m;
    return k + m;
}

std::uint64_t buffered_input::do_skip(std::uint64_t count) {
    auto k = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, fill_ - next_byte_));
    next_byte_ += k;
    if (count == k) return k;
    // The source may skip less than asked; the position and the result count only what it reports.
    std::uint64_t r = next_->skip(count - k);
    base_ += next_byte_ + r;
    next_byte_ = fill_ = 0;
    return k + r;
}

std::uint64_t buffered_input::do_copy_to(output& target) {
    std::uint64_t total = 0;
    do {
        // The first round delivers what was already read ahead. The bytes count as delivered only
        // after the write, so they stay held if the target raises.
        std::uint32_t n = fill_ - next_byte_;
        if (n > 0) target.write(buffer_.data() + next_byte_, n);
        next_byte_ = fill_;
        total += n;
    } while (refill() > 0);
    return total;
}

void buffered_input::unread(const void* buffer, std::uint32_t n) {
    if (n == 0) return;
    base_ -= internal::give_back(buffer_, next_byte_, fill_, buffer, n);
}

// The position stays where it was: the source now stands there.
void buffered_input::release() {
    // With base_ 100, next_byte_ 30 and fill_ 50, 20 bytes go back and base_ becomes 130. The
    // indexes change last, so a source that raises leaves the read-ahead intact.
    if (next_byte_ < fill_) next_->unread(buffer_.data() + next_byte_, fill_ - next_byte_);
    base_ += next_byte_;
    next_byte_ = fill_ = 0;
}

// Counting starts at the target's current position, so position() carries on from there.
buffered_output::buffered_output(output* target, std::uint32_t capacity)
    : filter_output(target),
      buffer_(std::max<std::uint32_t>(capacity, 1)),
      capacity_(std::max<std::uint32_t>(capacity, 1)),
      flushed_(target->position()) {}

buffered_output::~buffered_output() {
    try {
        flush();
    } catch (...) {
    }
}

void buffered_output::flush() {
    if (fill_ == 0) return;
    next_->write(buffer_.data(), fill_);
    flushed_ += fill_;
    fill_ = 0;
}

void buffered_output::put(std::uint8_t byte) {
    if (fill_ == capacity_) flush();
    buffer_[fill_++] = byte;
}

void buffered_output::write(const void* buffer, std::uint32_t count) {
    if (buffer == nullptr || count == 0) return;
    if (count < capacity_) {
        // A small write is not split: with capacity 100 and 70 bytes collected, 40 more send the
        // 70 out and then start the buffer afresh.
        if (count > capacity_ - fill_) flush();
        std::memcpy(buffer_.data() + fill_, buffer, count);
        fill_ += count;
        return;
    }
    // Earlier bytes must reach the target before these, which skip the buffer.
    flush();
    next_->write(buffer, count);
    flushed_ += count;
}

void buffered_output::fill(std::uint64_t count, std::uint8_t byte) {
    while (count > 0) {
        if (fill_ == capacity_) flush();
        // Unlike write, a long run is cut at the buffer's end and goes on after a flush, so it
        // never needs more memory than the buffer.
        auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, capacity_ - fill_));
        std::memset(buffer_.data() + fill_, byte, n);
        fill_ += n;
        count -= n;
    }
}

void buffered_output::copy_from(input& source) {
    flush();
    // The copy reports no length, so the distance the target's position moves supplies it.
    std::uint64_t before = next_->position();
    next_->copy_from(source);
    flushed_ += next_->position() - before;
}

void buffered_output::resize(std::uint64_t size) {
    if (size <= flushed_) {
        fill_ = 0;
        flushed_ = size;
    } else {
        flush();
    }
    next_->resize(size);
}

void buffered_output::sync() {
    flush();
    next_->sync();
}

void buffered_output::close() {
    flush();
    next_->close();
}

}  // namespace stream
