// Overwriting memory that held secrets (passphrase bytes, keys, cipher
// state) so that it does not linger after use.
#pragma once

#include <cstddef>

namespace algorithm {

// Zeroes `size` bytes at `data`; the stores go through a volatile pointer so
// the compiler cannot drop them as dead.
inline void wipe(void* data, std::size_t size) noexcept {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size-- > 0) *p++ = 0;
}

}  // namespace algorithm
