// Little-endian fields of Windows executables and their resources, read
// with bounds checks (raising bad_image) and appended or patched in place.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pe_resources.h"

namespace velk::pe {

inline std::uint32_t get(std::span<const std::uint8_t> b, std::size_t at, unsigned width) {
    if (at > b.size() || b.size() - at < width) throw bad_image("a field lies outside its data");
    std::uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
    return v;
}
inline std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(get(b, at, 2));
}
inline std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) { return get(b, at, 4); }

inline void set(std::vector<std::uint8_t>& b, std::size_t at, unsigned width, std::uint32_t v) {
    if (at > b.size() || b.size() - at < width) throw bad_image("a field lies outside its data");
    for (unsigned i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void set16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { set(b, at, 2, v); }
inline void set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { set(b, at, 4, v); }

inline void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
inline void pad_to(std::vector<std::uint8_t>& b, std::size_t alignment) {
    while (b.size() % alignment) b.push_back(0);
}

inline std::uint32_t align_up(std::uint32_t v, std::uint32_t alignment) {
    std::uint64_t r = (static_cast<std::uint64_t>(v) + alignment - 1) / alignment * alignment;
    if (r > 0xFFFFFFFFu) throw bad_image("the image would exceed 4 GiB");
    return static_cast<std::uint32_t>(r);
}

}  // namespace velk::pe
