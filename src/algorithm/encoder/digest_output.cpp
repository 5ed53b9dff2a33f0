/*
 * Forwards each piece unchanged, then hashes it, so a piece the target rejects by throwing stays
 * out of the digest.
 */
#include "algorithm/digest_output.h"

#include <utility>

namespace algorithm {

digest_output::digest_output(stream::output* target, std::unique_ptr<digest> hash)
    : byte_filter_output(target), hash_(std::move(hash)) {}

void digest_output::start() { hash_->reset(); }

void digest_output::finish() { hash_->final(); }

void digest_output::pass(const std::uint8_t* data, std::uint32_t count) {
    next_->write(data, count);
    hash_->update(data, count);
}

}  // namespace algorithm
