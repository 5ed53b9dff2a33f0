#include "stream/binary_input.h"

#include "stream/exception.h"

namespace stream {

binary_input::~binary_input() = default;

bool binary_input::fill_to(std::int32_t n) {
    while (pending_ < n) {
        std::int32_t b = next_->get();
        if (b < 0) return false;
        accumulator_ |= static_cast<std::uint32_t>(b & 0xFF) << pending_;
        pending_ += 8;
    }
    return true;
}

std::int32_t binary_input::read_bit() {
    if (!fill_to(1)) return -1;
    auto bit = static_cast<std::int32_t>(accumulator_ & 1);
    accumulator_ >>= 1;
    pending_ -= 1;
    return bit;
}

std::uint32_t binary_input::read_bits(std::uint32_t n) {
    if (n == 0) return 0;
    if (!fill_to(static_cast<std::int32_t>(n))) return 0xFFFFFFFF;
    std::uint32_t value = accumulator_ & ((std::uint32_t{1} << n) - 1);
    accumulator_ >>= n;
    pending_ -= static_cast<std::int32_t>(n);
    return value;
}

void binary_input::align() {
    if (pending_ != 0) read_bits(static_cast<std::uint32_t>(pending_ % 8));
}

void binary_input::unread(const void*, std::uint32_t) {
    raise("I don't do unread()", "stream::binary_input");
}

void binary_input::unread(std::uint8_t) {
    raise("I don't do unread()", "stream::binary_input");
}

std::int32_t binary_input::do_get() {
    std::uint32_t b = read_bits(8);
    return b == 0xFFFFFFFF ? -1 : static_cast<std::int32_t>(b);
}

// The same bytes as do_get() repeated, but fetched from the source in bulk:
// each byte delivered takes exactly one source byte, so nothing beyond the
// byte holding the next bit is ever fetched.
std::uint32_t binary_input::do_read(void* buffer, std::uint32_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t n = 0;
    // Whole bytes held (only after a fill that the end of the source cut short).
    while (n < count && pending_ >= 8) out[n++] = static_cast<std::uint8_t>(read_bits(8));
    const std::int32_t shift = pending_;
    while (n < count) {
        std::uint32_t r = next_->read(out + n, count - n);
        if (r == 0) break;
        if (shift > 0) {
            for (std::uint32_t i = n; i < n + r; ++i) {
                std::uint32_t b = out[i];
                out[i] = static_cast<std::uint8_t>(accumulator_ | (b << shift));
                accumulator_ = b >> (8 - shift);
            }
        }
        n += r;
    }
    return n;
}

std::uint64_t binary_input::do_skip(std::uint64_t count) {
    if (pending_ == 0) return next_->skip(count);
    // Unaligned: the bits left over come from the last byte skipped.
    return input::do_skip(count);
}

}  // namespace stream
