// The writer's key material: fresh salts from the operating system's random
// source, and the header a reader expects before a cipher's payload.
#pragma once

#include <cstddef>

#include "algorithm/crypto/key.h"

namespace stream {
class output;
}

namespace algorithm::crypto {

// `count` bytes from the operating system's random source.
// Raises algorithm::exception (where "algorithm::crypto::random_bytes") when
// no such source can be used.
key random_bytes(std::size_t count);

// `share` with a fresh random salt of `salt_length` bytes.
salted_key salt_key(key share, std::size_t salt_length);

// What a reader expects before a cipher's payload, the check value of the
// key (2 bytes) followed by the salt.
void write_cipher_header(stream::output& output, const salted_key& keyed);

}  // namespace algorithm::crypto
