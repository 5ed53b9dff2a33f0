// CRC-32 as archives store it: reflected polynomial 0xEDB88320, initial value
// and final XOR all ones, the value stored most significant byte first.
#pragma once

#include <cstdint>

#include "algorithm/digest.h"

namespace algorithm {

class crc32 : public digest {
public:
    crc32() { reset(); }

    void reset() override;
    void update(const void* buffer, std::uint32_t count) override;
    void update_byte(std::uint8_t byte) override;
    // Computes the value once; a second call changes nothing until reset().
    void final() override;

    // The running register (before the final inversion).
    std::uint32_t crc() const noexcept { return crc_; }

private:
    std::uint32_t crc_;
    bool finished_;
};

}  // namespace algorithm
