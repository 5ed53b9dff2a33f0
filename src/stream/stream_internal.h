// What the streams of this folder share and nobody else needs.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace stream::internal {

// Puts n bytes in front of the bytes buffer[next, end) still to deliver, so
// that they come first. They go straight in front when there is room;
// otherwise the buffer is rebuilt as the n bytes followed by the rest, with
// next 0. Returns by how many the stream position of buffer[0] moves back:
// 0 when they fitted, else n - next (taken before the rebuild).
inline std::uint32_t give_back(std::vector<std::uint8_t>& buffer, std::uint32_t& next, std::uint32_t& end,
                               const void* bytes, std::uint32_t n) {
    if (n <= next) {
        next -= n;
        std::memcpy(buffer.data() + next, bytes, n);
        return 0;
    }
    std::uint32_t left = end - next;
    if (buffer.size() < left + n) buffer.resize(left + n);  // keeps capacity once grown
    if (left > 0) std::memmove(buffer.data() + n, buffer.data() + next, left);
    std::memcpy(buffer.data(), bytes, n);
    std::uint32_t moved = n - next;
    end = left + n;
    next = 0;
    return moved;
}

}  // namespace stream::internal
