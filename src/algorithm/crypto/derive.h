// The passphrase key derivation and the check value that recognises a wrong
// passphrase (or damaged data) before anything is decrypted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "algorithm/crypto/key.h"

namespace stream {
class input;
}

namespace algorithm::crypto {

// The archive signature, mixed into every hash of the derivation.
inline constexpr std::string_view product_word = "Velmora";
inline constexpr std::size_t check_length = 2;
inline constexpr unsigned check_rounds = 256;

// `length` key bytes from `data` after `rounds` rounds of MD5 over the
// product word, a 16-bit block counter and the data (round 1) or the whole
// previous round (later rounds). One MD5 object serves the whole derivation
// and is never reset: each block continues from the closing of the one
// before, so the blocks after the first are not plain MD5 values.
// The passphrase key is derive(passphrase, total key length, 256).
key derive(std::span<const std::uint8_t> data, std::size_t length, unsigned rounds = 256);
key derive(std::string_view data, std::size_t length, unsigned rounds = 256);

// The check value stored before a cipher's salt: derive(share, 2, 256).
key check_value(std::span<const std::uint8_t> share);

// Whether the next `length` bytes of `input` are the check value of `share`
// (derive(share, length, rounds)). On a match the bytes are consumed; on a
// mismatch they are given back to `input` with unread(). Raises
// algorithm::exception "input stream is too short" (where
// "algorithm::crypto::chopped") when fewer bytes are left.
bool chopped(stream::input& input, std::span<const std::uint8_t> share,
             std::size_t length = check_length, unsigned rounds = check_rounds);

}  // namespace algorithm::crypto
