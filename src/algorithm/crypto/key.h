// Key material: the passphrase-derived key, its shares and the salts, and
// how a reader takes a salt from its input. The writer's side (fresh salts,
// the cipher header) is in key_writer.h.
//
// A key is a byte vector whose memory is zeroed whenever the vector gives it
// back (on destruction, shrinking to fit, or growth), so key bytes do not
// linger in freed memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "algorithm/detail/wipe.h"

namespace stream {
class input;
}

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

}  // namespace algorithm::crypto
