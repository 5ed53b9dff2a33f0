/*
 * Reads straight into the caller's buffer and decrypts there, so the key stream advances by
 * exactly the bytes the source delivered.
 */
#include "algorithm/crypto/decrypting_input.h"

namespace algorithm::crypto {

decrypting_input::decrypting_input(stream::input* source, const salted_key& keyed)
    : filter_input(source), cipher_(keyed) {}

std::uint32_t decrypting_input::do_read(void* buffer, std::uint32_t count) {
    std::uint32_t r = next_->read(buffer, count);
    cipher_.crypt(buffer, r);
    return r;
}

std::int32_t decrypting_input::do_get() {
    std::int32_t b = next_->get();
    // The end mark must not reach the cipher, where it would use up a key stream byte.
    if (b == -1) return -1;
    return cipher_.crypt(static_cast<std::uint8_t>(b));
}

std::uint64_t decrypting_input::do_skip(std::uint64_t count) { return stream::input::do_skip(count); }

}  // namespace algorithm::crypto
