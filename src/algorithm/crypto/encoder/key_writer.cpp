/*
 * Draws fresh salt bytes, joins them to a key share, and writes the check value and salt that go
 * ahead of the encrypted payload. The header must come from the same salted key that keys the
 * cipher, because every salt is drawn anew.
 */
#include "algorithm/crypto/key_writer.h"

#include <exception>
#include <random>
#include <utility>

#include "algorithm/crypto/derive.h"
#include "algorithm/crypto/encoder/detail/system_random.h"
#include "algorithm/exception.h"
#include "stream/output.h"

namespace algorithm::crypto {

key random_bytes(std::size_t count) {
    key bytes(count, 0);
    try {
        std::random_device source(detail::system_random_token());
        for (std::size_t k = 0; k < count;) {
            unsigned int r = source();
            // Each draw gives four bytes, lowest first; a count of 6 takes two draws and drops the
            // upper half of the second.
            for (int b = 0; b < 4 && k < count; ++b, ++k) bytes[k] = static_cast<std::uint8_t>(r >> (8 * b));
            wipe(&r, sizeof r);
        }
    } catch (const std::exception&) {
        throw algorithm::exception("no random source for the salt", "algorithm::crypto::random_bytes");
    }
    return bytes;
}

salted_key salt_key(key share, std::size_t salt_length) {
    return salted_key{std::move(share), random_bytes(salt_length)};
}

void write_cipher_header(stream::output& output, const salted_key& keyed) {
    // Derived from the key alone; the salt does not enter into it.
    key check = derive(keyed.key, check_length, check_rounds);
    output.write(check.data(), static_cast<std::uint32_t>(check.size()));
    output.write(keyed.salt.data(), static_cast<std::uint32_t>(keyed.salt.size()));
}

}  // namespace algorithm::crypto
