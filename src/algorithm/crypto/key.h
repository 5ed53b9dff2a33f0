// Key material: the passphrase-derived key, its shares and the salts.
//
// A key is a byte vector whose memory is zeroed whenever the vector gives it
// back (on destruction, shrinking to fit, or growth), so key bytes do not
// linger in freed memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "algorithm/wipe.h"

namespace stream {
class input;
class output;
}  // namespace stream

namespace algorithm::crypto {

template <class T>
struct wiping_allocator {
    using value_type = T;

    wiping_allocator() noexcept = default;
    template <class U>
    wiping_allocator(const wiping_allocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        wipe(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <class U>
    bool operator==(const wiping_allocator<U>&) const noexcept { return true; }
};

using key = std::vector<std::uint8_t, wiping_allocator<std::uint8_t>>;

// What a cipher is keyed with: the key's bytes followed by the salt's.
struct salted_key {
    crypto::key key;
    crypto::key salt;
};

// Reader side: a salted key made of `share` and the next `salt_length`
// bytes of `input`. Bytes the input cannot deliver stay 0 (archives written
// short are read the same way everywhere).
salted_key read_salted_key(stream::input& input, key share, std::size_t salt_length);

// Writer side: `count` bytes from the operating system's random source.
// Raises algorithm::exception (where "algorithm::crypto::random_bytes") when
// no such source can be used.
key random_bytes(std::size_t count);

// Writer side: `share` with a fresh random salt of `salt_length` bytes.
salted_key salt_key(key share, std::size_t salt_length);

// Writer side: what a reader expects before a cipher's payload, the check
// value of the key (2 bytes) followed by the salt.
void write_cipher_header(stream::output& output, const salted_key& keyed);

}  // namespace algorithm::crypto
