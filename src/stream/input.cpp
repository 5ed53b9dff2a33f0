/*
 * Serves given-back bytes first and turns to the do_ hooks only when none are pending. unread
 * fills the pushback area through give_back, and consume_pushback moves through it as bytes are
 * delivered. The default bulk hooks rest on do_get and read; skipping and copying share one
 * scratch buffer, allocated at first use.
 */
#include "stream/input.h"

#include <algorithm>
#include <cstring>

#include "stream/output.h"
#include "stream/stream_internal.h"

namespace stream {

namespace {
constexpr std::uint32_t scratch_size = 16384;
}

input::~input() = default;

void input::consume_pushback(std::uint32_t k) {
    pushback_next_ += k;
    if (pushback_next_ == pushback_end_) {
        // Both indices must return to 0 with the clear: give_back would take a nonzero next for
        // room in front and write into an emptied vector.
        pushback_.clear();
        pushback_end_ = 0;
        pushback_next_ = 0;
    }
}

void input::ensure_scratch() {
    if (scratch_.size() != scratch_size) scratch_.resize(scratch_size);
}

std::int32_t input::get() {
    if (pending() == 0) return do_get();
    std::uint8_t b = pushback_[pushback_next_];
    consume_pushback(1);
    // Widened from unsigned, so a byte of 255 stays distinct from the -1 at the end.
    return b;
}

std::uint32_t input::read(void* buffer, std::uint32_t count) {
    std::uint32_t waiting = pending();
    if (waiting == 0) return do_read(buffer, count);
    std::uint32_t k = std::min(count, waiting);
    if (k > 0) std::memcpy(buffer, pushback_.data() + pushback_next_, k);
    consume_pushback(k);
    // With 3 bytes pending and count 10, the hook is asked for 7 bytes at buffer + 3.
    if (k < count) return k + do_read(static_cast<std::uint8_t*>(buffer) + k, count - k);
    return k;
}

std::uint64_t input::skip(std::uint64_t count) {
    std::uint32_t waiting = pending();
    if (waiting == 0) return do_skip(count);
    std::uint64_t k = std::min<std::uint64_t>(waiting, count);
    consume_pushback(static_cast<std::uint32_t>(k));
    if (k < count) return k + do_skip(count - k);
    return k;
}

std::uint64_t input::copy_to(output& target) {
    std::uint32_t waiting = pending();
    if (waiting > 0) {
        // Written before being consumed, since consuming clears the vector; if the write throws,
        // the bytes stay pending.
        target.write(pushback_.data() + pushback_next_, waiting);
        consume_pushback(waiting);
    }
    return waiting + do_copy_to(target);
}

std::uint64_t input::position() {
    // Giving back 3 bytes at position 100 sets the base to 97; after one get, next is 1 and the
    // position 98.
    if (pending() > 0) return pushback_base_ + pushback_next_;
    return do_position();
}

std::uint64_t input::size() { return unknown_size; }

void input::unread(const void* buffer, std::uint32_t n) {
    if (n == 0) return;
    // With bytes pending, base + end is the position after the last byte
    // taken from the underlying data; with none, that is do_position().
    if (pending() == 0) pushback_base_ = do_position();
    pushback_base_ -= internal::give_back(pushback_, pushback_next_, pushback_end_, buffer, n);
}

void input::unread(std::uint8_t byte) { unread(&byte, 1); }

std::uint32_t input::do_read(void* buffer, std::uint32_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t n = 0;
    while (n < count) {
        std::int32_t c = do_get();
        if (c < 0) break;
        out[n++] = static_cast<std::uint8_t>(c);
    }
    return n;
}

std::uint64_t input::do_skip(std::uint64_t count) {
    ensure_scratch();
    std::uint64_t total = 0;
    while (count > 0) {
        auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, scratch_size));
        std::uint32_t r = read(scratch_.data(), want);
        // A short read goes on with the rest; only 0 ends the loop, so the total can fall below
        // the request.
        if (r == 0) break;
        count -= r;
        total += r;
    }
    return total;
}

std::uint64_t input::do_copy_to(output& target) {
    ensure_scratch();
    std::uint64_t total = 0;
    for (;;) {
        std::uint32_t r = read(scratch_.data(), scratch_size);
        if (r == 0) break;
        target.write(scratch_.data(), r);
        total += r;
    }
    return total;
}

std::uint32_t read_fully(input& source, void* buffer, std::uint32_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t n = 0;
    while (n < count) {
        std::uint32_t r = source.read(out + n, count - n);
        if (r == 0) break;
        n += r;
    }
    return n;
}

}  // namespace stream
