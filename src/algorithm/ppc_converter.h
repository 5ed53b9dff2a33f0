// The PowerPC branch converter: relative `b`/`bl` branches (opcode 18, the
// absolute-address bit clear) whose displacement bits 22 to 25 are all 0 or
// all 1; only bits 2 to 21 change. Alignment follows the stream position.
#pragma once

#include <cstdint>

#include "algorithm/branch_converter.h"

namespace algorithm {

// The (state, buffer, size) core; see branch_converter::convert.
std::uint32_t ppc_convert(branch_state& state, std::uint8_t* buffer, std::uint32_t size);

class ppc_converter : public branch_converter {
public:
    explicit ppc_converter(bool encoding = false) : branch_converter(encoding, 0xFFFFFFFCu) {}

    std::uint32_t convert(std::uint8_t* buffer, std::uint32_t size) override {
        return ppc_convert(state, buffer, size);
    }
    std::uint32_t lookahead() const override { return 3; }
};

}  // namespace algorithm
