// The forward move-to-front variant: the encoder's half of that stage, apart
// from the inverse (transform.cpp) so that decoders do not carry it.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "algorithm/pelamir/detail/transform.h"

namespace algorithm::pelamir {

std::uint8_t recency_list::find(std::uint8_t symbol) const {
    const void* hit = std::memchr(list_.data(), symbol, list_.size());
    return static_cast<std::uint8_t>(static_cast<const std::uint8_t*>(hit) - list_.data());
}

std::uint8_t move_to_front_encode(std::uint8_t* bytes, std::uint32_t n) {
    recency_list list;
    std::uint8_t largest = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint8_t c = bytes[k];
        const std::uint8_t v = list.find(c);
        bytes[k] = v;
        largest = std::max(largest, v);
        list.promote(v, c);
    }
    return largest;
}

}  // namespace algorithm::pelamir
