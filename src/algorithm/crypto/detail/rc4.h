// The RC4 stream cipher. RC4 is its own inverse: crypt() both encrypts and
// decrypts, given the same salted key and the same byte order.
#pragma once

#include <cstdint>

#include "algorithm/crypto/key.h"

namespace algorithm::crypto {

class rc4 {
public:
    // Keyed with the key's bytes followed by the salt's. With no material at
    // all the state stays the identity permutation.
    explicit rc4(const salted_key& keyed);
    // The state reveals the key stream: overwritten with zeros.
    ~rc4();
    rc4(const rc4&) = delete;
    rc4& operator=(const rc4&) = delete;

    // XORs `count` bytes at `buffer` in place with the next key stream bytes.
    void crypt(void* buffer, std::uint32_t count) noexcept;
    std::uint8_t crypt(std::uint8_t byte) noexcept;

private:
    std::uint8_t s_[256];
    std::uint8_t i_ = 0;
    std::uint8_t j_ = 0;
};

}  // namespace algorithm::crypto
