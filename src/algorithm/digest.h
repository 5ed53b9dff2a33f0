// The interface shared by the digests: CRC-32 checks decoded data against an
// element's check run, MD5 hashes inside the key derivation.
#pragma once

#include <cstdint>
#include <vector>

namespace algorithm {

class digest {
public:
    virtual ~digest() = default;

    // Back to the initial state of a new object.
    virtual void reset() = 0;
    virtual void update(const void* buffer, std::uint32_t count) = 0;
    virtual void update_byte(std::uint8_t byte) = 0;
    // Closes the digest into value(); what a later update() or final() does
    // is the digest's own rule (see crc32 and md5).
    virtual void final() = 0;

    // The final value, in the byte order in which archives store it.
    const std::vector<std::uint8_t>& value() const noexcept { return value_; }

protected:
    std::vector<std::uint8_t> value_;
};

}  // namespace algorithm
