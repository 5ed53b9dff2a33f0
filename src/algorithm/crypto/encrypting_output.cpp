/*
 * Encrypts whatever is written and forwards it to the target. All ways of writing share one cipher
 * whose state moves on with each byte, so bytes must be encrypted exactly once and in the order
 * they are sent. Longer data goes through a stack chunk, encrypted in place.
 */
#include "algorithm/crypto/encrypting_output.h"

#include <algorithm>
#include <cstring>

#include "stream/input.h"

namespace algorithm::crypto {

namespace {
constexpr std::uint32_t chunk_size = 16384;
}

encrypting_output::encrypting_output(stream::output* target, const salted_key& keyed)
    : filter_output(target), cipher_(keyed) {}

void encrypting_output::write(const std::string& bytes) {
    const char* p = bytes.data();
    for (std::size_t left = bytes.size(); left > 0;) {
        // The length is cut to a chunk before it is narrowed to 32 bits; 40000 bytes go out as
        // 16384, 16384 and 7232.
        auto n = static_cast<std::uint32_t>(std::min<std::size_t>(left, chunk_size));
        write(p, n);
        p += n;
        left -= n;
    }
}

// The caller's buffer is constant: each chunk is encrypted in a copy.
void encrypting_output::write(const void* buffer, std::uint32_t count) {
    if (buffer == nullptr || count == 0) return;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    std::uint8_t chunk[chunk_size];
    while (count > 0) {
        std::uint32_t n = std::min(count, chunk_size);
        std::memcpy(chunk, p, n);
        cipher_.crypt(chunk, n);
        next_->write(chunk, n);
        p += n;
        count -= n;
    }
}

void encrypting_output::put(std::uint8_t byte) { next_->put(cipher_.crypt(byte)); }

void encrypting_output::fill(std::uint64_t count, std::uint8_t byte) {
    std::uint8_t chunk[chunk_size];
    while (count > 0) {
        auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, chunk_size));
        // Set again on every pass, because crypt has overwritten the chunk with ciphertext.
        std::memset(chunk, byte, n);
        cipher_.crypt(chunk, n);
        next_->write(chunk, n);
        count -= n;
    }
}

void encrypting_output::copy_from(stream::input& source) {
    std::uint8_t chunk[chunk_size];
    // A short read is encrypted at its actual length; only a read of 0 ends the copy.
    while (std::uint32_t r = source.read(chunk, chunk_size)) {
        cipher_.crypt(chunk, r);
        next_->write(chunk, r);
    }
}

// Uses the general resize, not the target's, so that the zeros of a growth are encrypted too.
void encrypting_output::resize(std::uint64_t size) { stream::output::resize(size); }

}  // namespace algorithm::crypto
