#include "algorithm/x86_converter.h"

namespace algorithm {

namespace {

// Indexed by the recent-opcode mask shifted right by 1.
constexpr bool allowed[8] = {true, true, true, false, true, false, false, false};
constexpr std::uint32_t bit_number[8] = {0, 1, 2, 2, 3, 3, 3, 3};

// The most significant byte of a plausible near target: 0x00 or 0xFF.
constexpr bool qualifies(std::uint8_t b) { return b == 0x00 || b == 0xFF; }

}  // namespace

std::uint32_t x86_convert(branch_state& s, std::uint8_t* buf, std::uint32_t size) {
    if (size <= 5) return 0;
    if (s.pos - s.prev_pos > 6) s.prev_pos = s.pos - 6;
    std::uint32_t i = 0;
    while (i < size - 5) {
        const std::uint8_t op = buf[i];
        if (op != 0xE8 && op != 0xE9) {
            ++i;
            continue;
        }
        const std::uint32_t at = s.pos + i;
        const std::uint32_t d = at - s.prev_pos;
        s.prev_pos = at;
        if (d > 5) {
            s.prev_mask = 0;
        } else {
            for (std::uint32_t k = 0; k < d; ++k) s.prev_mask = (s.prev_mask & 0x77) << 1;
        }
        const std::uint8_t t = buf[i + 4];
        const std::uint32_t recent = s.prev_mask >> 1;
        if (qualifies(t) && allowed[recent & 7] && recent < 16) {
            std::uint32_t src = std::uint32_t{buf[i + 1]} | std::uint32_t{buf[i + 2]} << 8 |
                                std::uint32_t{buf[i + 3]} << 16 | std::uint32_t{t} << 24;
            const std::uint32_t offset = at + 6;
            std::uint32_t dest;
            // Ends after at most one flip: the byte it checks is the fifth
            // byte of the earlier opcode that was not converted, which did
            // not qualify, and a flipped value then never qualifies again.
            for (;;) {
                dest = s.encoding ? src + offset : src - offset;
                if (s.prev_mask == 0) break;
                // Here bit 0 of the mask is clear (it was shifted at least
                // once) and so is bit 4, which keeps x between 1 and 3; the
                // & 7 only guards the table.
                const std::uint32_t x = bit_number[recent & 7];
                const auto b = static_cast<std::uint8_t>(dest >> (24 - 8 * x));
                if (!qualifies(b)) break;
                src = dest ^ ((std::uint32_t{1} << (32 - 8 * x)) - 1);
            }
            buf[i + 4] = (dest & 0x01000000u) ? 0xFF : 0x00;
            buf[i + 3] = static_cast<std::uint8_t>(dest >> 16);
            buf[i + 2] = static_cast<std::uint8_t>(dest >> 8);
            buf[i + 1] = static_cast<std::uint8_t>(dest);
            i += 5;
            s.prev_mask = 0;
        } else {
            ++i;
            s.prev_mask |= 1;
            if (qualifies(t)) s.prev_mask |= 0x10;
        }
    }
    s.pos += i;
    return i;
}

}  // namespace algorithm
