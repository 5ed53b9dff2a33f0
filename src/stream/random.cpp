/*
 * Turns unread and skip into seeks, and closes streams on destruction without letting exceptions
 * escape.
 */
#include "stream/random.h"

#include <algorithm>

namespace stream::random {

input::~input() {
    try {
        input::close();
    } catch (...) {
    }
}

void input::unread(const void*, std::uint32_t count) { seek(position() - count); }

void input::unread(std::uint8_t) { seek(position() - 1); }

std::uint64_t input::skip(std::uint64_t count) {
    std::uint64_t p = position();
    std::uint64_t s = size();
    // At position 90 of 100, skipping 25 moves 10.
    std::uint64_t k = s > p ? std::min(count, s - p) : 0;
    seek(p + k);
    return k;
}

output::~output() {
    try {
        output::flush();
    } catch (...) {
    }
    // A separate try, so that close runs even when flush threw.
    try {
        output::close();
    } catch (...) {
    }
}

}  // namespace stream::random
