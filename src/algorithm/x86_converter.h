// The x86 branch converter: the 32-bit targets of CALL (E8) and JMP (E9).
// Offsets are the opcode's stream position plus 6, and a candidate needs six
// bytes from its opcode on; writers that are to be read by this system use
// the same rules.
#pragma once

#include <cstdint>

#include "algorithm/branch_converter.h"

namespace algorithm {

// The (state, buffer, size) core; see branch_converter::convert.
std::uint32_t x86_convert(branch_state& state, std::uint8_t* buffer, std::uint32_t size);

class x86_converter : public branch_converter {
public:
    explicit x86_converter(bool encoding = false) : branch_converter(encoding, 0xFFFFFFFAu) {}

    std::uint32_t convert(std::uint8_t* buffer, std::uint32_t size) override {
        return x86_convert(state, buffer, size);
    }
    std::uint32_t lookahead() const override { return 5; }
};

}  // namespace algorithm
