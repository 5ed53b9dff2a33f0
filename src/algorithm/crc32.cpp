#include "algorithm/crc32.h"

#include <array>

namespace algorithm {

namespace {

// Built at compile time: read-only before any digest exists.
constexpr std::array<std::uint32_t, 256> make_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> table = make_table();

}  // namespace

void crc32::reset() {
    crc_ = 0xFFFFFFFFu;
    finished_ = false;
    value_.clear();
}

void crc32::update(const void* buffer, std::uint32_t count) {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    std::uint32_t c = crc_;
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
