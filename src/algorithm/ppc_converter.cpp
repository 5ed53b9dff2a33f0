/*
 * Rewrites big-endian branch words in place, adding the stream position when encoding and
 * subtracting it when decoding. The return value counts the finished bytes; the caller passes the
 * rest again, since `pos` advances only that far.
 */
#include "algorithm/ppc_converter.h"

namespace algorithm {

std::uint32_t ppc_convert(branch_state& s, std::uint8_t* buf, std::uint32_t size) {
    if (size <= 3) return 0;
    if (s.pos - s.prev_pos > 4) s.prev_pos = s.pos - 4;
    std::uint32_t i = 0;
    while (i < size - 3) {
        const std::uint32_t at = s.pos + i;
        if (at % 4 != 0) {
            ++i;
            continue;
        }
        std::uint32_t w = std::uint32_t{buf[i]} << 24 | std::uint32_t{buf[i + 1]} << 16 |
                          std::uint32_t{buf[i + 2]} << 8 | std::uint32_t{buf[i + 3]};
        const std::uint32_t kind = w & 0xFFC00002u;
        if (kind == 0x48000000u || kind == 0x4BC00000u) {
            std::uint32_t d = w & 0x03FFFFFCu;
            if (d & 0x02000000u) d |= 0xFC000000u;
            d = s.encoding ? d + at : d - at;
            // Bits 22 to 25 stay, so the decoder selects the same words. Encoding 0x48000010 at
            // 0x100 gives 0x48000110.
            w ^= (d ^ w) & 0x003FFFFCu;
            buf[i] = static_cast<std::uint8_t>(w >> 24);
            buf[i + 1] = static_cast<std::uint8_t>(w >> 16);
            buf[i + 2] = static_cast<std::uint8_t>(w >> 8);
            buf[i + 3] = static_cast<std::uint8_t>(w);
        }
        i += 4;
    }
    s.pos += i;
    return i;
}

}  // namespace algorithm
