/*
 * Shuffles a 256-byte permutation once from the key material, then swaps two entries for each byte
 * crypted. Both crypt() forms advance the same i_ and j_, so single bytes and blocks can be mixed
 * within one stream.
 */
#include "algorithm/crypto/detail/rc4.h"

#include <utility>

namespace algorithm::crypto {

rc4::rc4(const salted_key& keyed) {
    for (int x = 0; x < 256; ++x) s_[x] = static_cast<std::uint8_t>(x);
    const std::size_t n = keyed.key.size() + keyed.salt.size();
    if (n == 0) return;
    // Treats key and salt as one repeating sequence without joining them in memory: with 16 key
    // and 8 salt bytes, k = 20 gives salt[4] and k = 24 gives key[0].
    auto material = [&](std::size_t k) {
        k %= n;
        return k < keyed.key.size() ? keyed.key[k] : keyed.salt[k - keyed.key.size()];
    };
    std::uint8_t j = 0;
    for (int x = 0; x < 256; ++x) {
        j = static_cast<std::uint8_t>(j + s_[x] + material(static_cast<std::size_t>(x)));
        std::swap(s_[x], s_[j]);
    }
}

rc4::~rc4() {
    wipe(s_, sizeof s_);
    wipe(&i_, 1);
    wipe(&j_, 1);
}

std::uint8_t rc4::crypt(std::uint8_t byte) noexcept {
    i_ = static_cast<std::uint8_t>(i_ + 1);
    j_ = static_cast<std::uint8_t>(j_ + s_[i_]);
    std::swap(s_[i_], s_[j_]);
    return static_cast<std::uint8_t>(byte ^ s_[static_cast<std::uint8_t>(s_[i_] + s_[j_])]);
}

void rc4::crypt(void* buffer, std::uint32_t count) noexcept {
    auto* p = static_cast<std::uint8_t*>(buffer);
    for (std::uint32_t k = 0; k < count; ++k) p[k] = crypt(p[k]);
}

}  // namespace algorithm::crypto
