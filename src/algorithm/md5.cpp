/*
 * Computes MD5 digests of data that arrives in pieces. update gathers bytes in buffer_ and runs
 * compress on each full 64-byte block, which folds it into state_, while bits_ counts the message
 * length. final pads, adds that length and leaves the 16-byte digest in value_. reset must come
 * before another message, because final leaves the state as it ended.
 */
#include "algorithm/detail/md5.h"

#include <algorithm>
#include <cstring>

#include "algorithm/detail/wipe.h"

namespace algorithm {

namespace {

// Per-step shift amounts and sine-derived constants of RFC 1321.
constexpr std::uint8_t shift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr std::uint32_t sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// n must be 1 to 31, since a shift by 32 is undefined; the table's shifts run from 4 to 23.
constexpr std::uint32_t rotate_left(std::uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

std::uint32_t load_le(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

void store_le(std::uint32_t v, std::uint8_t* p) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

}  // namespace

md5::~md5() {
    wipe(buffer_, sizeof buffer_);
    wipe(state_, sizeof state_);
    if (!value_.empty()) wipe(value_.data(), value_.size());
}

void md5::reset() {
    bits_ = 0;
    value_.assign(16, 0);
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
}

void md5::compress(const std::uint8_t* block) {
    std::uint32_t w[16];
    for (int k = 0; k < 16; ++k) w[k] = load_le(block + 4 * k);
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (int k = 0; k < 64; ++k) {
        std::uint32_t f;
        int g;
        // Each round of 16 steps has its own mixing function and order of message words: step 17
        // is in round 1 and reads word (5 * 17 + 1) % 16 = 6.
        switch (k / 16) {
        case 0: f = (b & c) | (~b & d); g = k; break;
        case 1: f = (d & b) | (~d & c); g = (5 * k + 1) % 16; break;
        case 2: f = b ^ c ^ d; g = (3 * k + 5) % 16; break;
        default: f = c ^ (b | ~d); g = (7 * k) % 16; break;
        }
        // f already holds the old b, c and d, so these can move along now; a is replaced last
        // because the sum still needs its old value.
        std::uint32_t t = d;
        d = c;
        c = b;
        b = b + rotate_left(a + f + sine[k] + w[g], shift[k]);
        a = t;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    wipe(w, sizeof w);
}

void md5::update(const void* buffer, std::uint32_t count) {
    if (count == 0) return;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    // The fill level of buffer_ comes from the bit count before it grows: after 100 bytes, 800 >>
    // 3 is 100, and 100 & 63 gives 36.
    std::uint32_t at = static_cast<std::uint32_t>(bits_ >> 3) & 63;
    bits_ += std::uint64_t{8} * count;
    while (count > 0) {
        std::uint32_t take = std::min<std::uint32_t>(64 - at, count);
        std::memcpy(buffer_ + at, p, take);
        p += take;
        count -= take;
        at += take;
        if (at == 64) {
            compress(buffer_);
            at = 0;
        }
    }
}

void md5::update_byte(std::uint8_t byte) { update(&byte, 1); }

void md5::final() {
    static constexpr std::uint8_t padding[64] = {0x80};
    // Saved first, because the padding goes through update and would count as message length.
    const std::uint64_t count = bits_;
    std::uint32_t at = static_cast<std::uint32_t>(count >> 3) & 63;
    // Pads to 56 bytes within a block, leaving 8 for the length. With 10 bytes held it adds 46;
    // with 60 it adds 60, of which 4 complete this block and 56 start the next. The longest case,
    // 56 held, takes all 64 padding bytes.
    update(padding, at < 56 ? 56 - at : 120 - at);
    // The length goes into the last block only, never into the buffer.
    std::uint8_t block[64];
    std::memcpy(block, buffer_, 56);
    store_le(static_cast<std::uint32_t>(count), block + 56);
    store_le(static_cast<std::uint32_t>(count >> 32), block + 60);
    compress(block);
    wipe(block, sizeof block);
    value_.resize(16);
    for (int k = 0; k < 4; ++k) store_le(state_[k], value_.data() + 4 * k);
}

}  // namespace algorithm
