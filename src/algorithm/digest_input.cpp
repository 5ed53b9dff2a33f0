/*
 * Hashes the bytes a reader takes from the source, feeding the digest after each read with what
 * actually arrived.
 */
#include "algorithm/digest_input.h"

#include <utility>

namespace algorithm {

digest_input::digest_input(stream::input* source, std::unique_ptr<digest> hash)
    : filter_input(source), hash_(std::move(hash)) {}

void digest_input::start() { hash_->reset(); }

void digest_input::finish() { hash_->final(); }

std::uint32_t digest_input::do_read(void* buffer, std::uint32_t count) {
    std::uint32_t r = next_->read(buffer, count);
    hash_->update(buffer, r);
    return r;
}

std::int32_t digest_input::do_get() {
    std::int32_t b = next_->get();
    // -1 is the end of the data, not a byte; cast to uint8_t it would be hashed as 255.
    if (b != -1) hash_->update_byte(static_cast<std::uint8_t>(b));
    return b;
}

std::uint64_t digest_input::do_skip(std::uint64_t count) { return stream::input::do_skip(count); }

}  // namespace algorithm
