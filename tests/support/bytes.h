// Byte strings for the codec and stream tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test {

using bytes = std::vector<std::uint8_t>;

inline bytes to_bytes(std::string_view text) { return bytes(text.begin(), text.end()); }

// "1e5180" -> {0x1E, 0x51, 0x80}.
inline bytes from_hex(std::string_view hex) {
    bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// n bytes drawn evenly from `alphabet` values starting at `first`; the same
// seed gives the same bytes.
inline bytes seeded_bytes(std::size_t n, std::uint32_t seed, unsigned alphabet = 256, unsigned first = 0) {
    std::mt19937 generator(seed);
    bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(first + generator() % alphabet);
    return out;
}

}  // namespace velmora::test
