/*
 * Cuts the bytes into consecutive pieces, one control byte drawn for each, and hands them on in
 * order until none are left.
 */
#include "writes.h"

#include <algorithm>
#include <cstdint>

namespace velmora::fuzz {

void write_in_pieces(stream::output& out, std::string_view bytes, choices& sizes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::uint8_t how = sizes.byte();
        // The low two bits pick the call, the rest the length: 0x0C writes 1 + 3 * 3 * 8 = 73
        // bytes, or what remains.
        std::size_t n = std::min<std::size_t>(bytes.size() - at, 1 + (how >> 2) * (how >> 2) * 8);
        if ((how & 3) == 1) {
            out.put(static_cast<std::uint8_t>(bytes[at]));
            n = 1;
        } else if ((how & 3) == 2) {
            // The run of equal bytes that starts here, as one fill.
            n = 1;
            while (at + n < bytes.size() && bytes[at + n] == bytes[at]) ++n;
            out.fill(n, static_cast<std::uint8_t>(bytes[at]));
        } else {
            out.write(bytes.data() + at, static_cast<std::uint32_t>(n));
        }
        at += n;
    }
}

}  // namespace velmora::fuzz
