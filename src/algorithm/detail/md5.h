// MD5 (RFC 1321) with one departure that the key derivation depends on:
// final() closes the hash without resetting anything, and a later update()
// continues from the state that closing left (see final()).
#pragma once

#include <cstdint>

#include "algorithm/digest.h"

namespace algorithm {

class md5 : public digest {
public:
    md5() { reset(); }
    // The block buffer may hold secret input (passphrases): wiped.
    ~md5() override;
    md5(const md5&) = default;
    md5& operator=(const md5&) = default;

    void reset() override;
    void update(const void* buffer, std::uint32_t count) override;
    void update_byte(std::uint8_t byte) override;
    // Pads as RFC 1321 does, with the bit count taken before the padding,
    // and stores A, B, C, D little-endian in value() (16 bytes). Nothing is
    // reset: the chaining words keep the digest, the bit count includes the
    // padding, and the buffer position is left at 56 with its bytes.
    void final() override;

private:
    void compress(const std::uint8_t* block);

    std::uint64_t bits_;
    std::uint32_t state_[4];
    std::uint8_t buffer_[64] = {};
};

}  // namespace algorithm
