#include "algorithm/crc32.h"

#include <array>

namespace algorithm {

namespace {

// Slicing by 16: tables[k][b] is the register after byte b followed by k
// zero bytes, so that sixteen bytes take sixteen independent look-ups
// instead of a chain of sixteen. Built at compile time: read-only before
// any digest exists.
constexpr unsigned slices = 16;
using table_set = std::array<std::array<std::uint32_t, 256>, slices>;

constexpr table_set make_tables() {
    table_set t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][n] = c;
    }
    for (unsigned k = 1; k < slices; ++k) {
        for (std::uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    }
    return t;
}

constexpr table_set tables = make_tables();
constexpr const std::array<std::uint32_t, 256>& table = tables[0];

// Little-endian, whatever the processor's order (compilers make it one load).
inline std::uint32_t load_le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

void crc32::reset() {
    crc_ = 0xFFFFFFFFu;
    finished_ = false;
    value_.clear();
}

void crc32::update(const void* buffer, std::uint32_t count) {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    std::uint32_t c = crc_;
    for (; count >= slices; count -= slices, p += slices) {
        c ^= load_le32(p);
        const std::uint32_t w1 = load_le32(p + 4), w2 = load_le32(p + 8), w3 = load_le32(p + 12);
        c = tables[15][c & 0xFF] ^ tables[14][(c >> 8) & 0xFF] ^ tables[13][(c >> 16) & 0xFF] ^ tables[12][c >> 24] ^
            tables[11][w1 & 0xFF] ^ tables[10][(w1 >> 8) & 0xFF] ^ tables[9][(w1 >> 16) & 0xFF] ^ tables[8][w1 >> 24] ^
            tables[7][w2 & 0xFF] ^ tables[6][(w2 >> 8) & 0xFF] ^ tables[5][(w2 >> 16) & 0xFF] ^ tables[4][w2 >> 24] ^
            tables[3][w3 & 0xFF] ^ tables[2][(w3 >> 8) & 0xFF] ^ tables[1][(w3 >> 16) & 0xFF] ^ tables[0][w3 >> 24];
    }
    for (std::uint32_t k = 0; k < count; ++k) c = table[(c ^ p[k]) & 0xFF] ^ (c >> 8);
    crc_ = c;
}

void crc32::update_byte(std::uint8_t byte) { crc_ = table[(crc_ ^ byte) & 0xFF] ^ (crc_ >> 8); }

void crc32::final() {
    if (finished_) return;
    crc_ = ~crc_;
    value_ = {static_cast<std::uint8_t>(crc_ >> 24), static_cast<std::uint8_t>(crc_ >> 16),
              static_cast<std::uint8_t>(crc_ >> 8), static_cast<std::uint8_t>(crc_)};
    finished_ = true;
}

}  // namespace algorithm
