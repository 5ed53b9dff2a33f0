/*
 * Packs bits into a 32-bit accumulator, the next one at bit pending_, and passes whole bytes to
 * the target. Bit writes empty it only when room could run out, so whole bytes may wait here until
 * a flush, align or close. Byte writes share the accumulator and thus keep their order among the
 * bits. The number coder at the end uses single bits only.
 */
#include "stream/bit_output.h"

#include <algorithm>
#include <bit>

#include "stream/number_coder.h"

namespace stream {

bit_output::~bit_output() {
    try {
        align();
    } catch (...) {
    }
}

// Leaves 0 to 7 bits pending. A byte is dropped from the accumulator only after the target has
// taken it.
void bit_output::put_whole_bytes() {
    while (pending_ >= 8) {
        next_->put(static_cast<std::uint8_t>(accumulator_ & 0xFF));
        accumulator_ >>= 8;
        pending_ -= 8;
    }
}

void bit_output::write_bit(std::uint32_t bit) {
    if (pending_ + 1 >= 32) put_whole_bytes();
    accumulator_ |= (bit & 1) << pending_;
    pending_ += 1;
}

void bit_output::write_bits(std::uint32_t value, std::uint32_t n) {
    if (n == 0) return;
    // After emptying, at most 7 bits are pending, so even n = 24 ends at bit 31 and the shift
    // stays below 32. The mask keeps stray high bits of value out of the zero area above pending_.
    if (pending_ + static_cast<std::int32_t>(n) >= 32) put_whole_bytes();
    accumulator_ |= (value & ((std::uint32_t{1} << n) - 1)) << pending_;
    pending_ += static_cast<std::int32_t>(n);
}

void bit_output::align() {
    // 13 pending bits count as 16 from here: two bytes go out, the second with its top three bits
    // zero.
    if (pending_ % 8 != 0) pending_ += 8 - pending_ % 8;  // the bits above are 0
    put_whole_bytes();
}

void bit_output::flush() { put_whole_bytes(); }

void bit_output::close() {
    align();
    next_->close();
}

std::uint64_t bit_output::position() {
    return next_->position() + static_cast<std::uint64_t>((pending_ + 7) / 8);
}

void bit_output::resize(std::uint64_t size) {
    align();
    next_->resize(size);
}

void bit_output::put(std::uint8_t byte) {
    // Whole bytes may still be pending, so only an empty accumulator allows the direct way;
    // otherwise this byte would overtake them.
    if (pending_ == 0) {
        next_->put(byte);
        return;
    }
    write_bits(byte, 8);
}

void bit_output::write(const void* buffer, std::uint32_t count) {
    if (buffer == nullptr || count == 0) return;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    put_whole_bytes();
    const std::int32_t shift = pending_;
    if (shift == 0) {
        next_->write(bytes, count);
        return;
    }
    // Unaligned: each byte completes the pending bits and leaves as many
    // of its own high bits pending; shifted in runs, written in bulk.
    std::uint8_t run[4096];
    while (count > 0) {
        std::uint32_t n = std::min<std::uint32_t>(count, sizeof run);
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t b = bytes[i];
            // With shift 3, pending bits 101 and byte 0xFF, 0xFD goes out and 111 stays. As many
            // bits leave as enter, so pending_ needs no update.
            run[i] = static_cast<std::uint8_t>(accumulator_ | (b << shift));
            accumulator_ = b >> (8 - shift);
        }
        next_->write(run, n);
        bytes += n;
        count -= n;
    }
}

// The coder's writing half: here, so that only a writer links it.
void bitcount_coder::write_number(std::uint64_t number, bit_output& out) const {
    std::uint64_t w = number + 1;
    if (w == 0) {
        // w is 2^64: one set bit, 64 zero bits below it.
        out.write_bit(0);
        for (int i = 0; i < 64; ++i) out.write_bit(0);
        out.write_bit(1);
        return;
    }
    // The count of set bits goes first, as k - 1 ones and a zero; then w itself, lowest bit first.
    // For number 4, w is 101 in binary and k is 2, so the bits written are 1 0, then 1 0 1.
    int k = std::popcount(w);
    for (int i = 1; i < k; ++i) out.write_bit(1);
    out.write_bit(0);
    // Stops right after the highest set bit, when k reaches 0, so no length has to be written.
    for (std::uint64_t mask = 1; k >= 1; mask <<= 1) {
        if (w & mask) {
            out.write_bit(1);
            --k;
        } else {
            out.write_bit(0);
        }
    }
}

}  // namespace stream
