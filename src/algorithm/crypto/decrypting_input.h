// An input filter that decrypts every byte read through it with its own RC4
// cipher. One key stream runs over the bytes in the order they pass; skipped
// bytes are read and decrypted too, so the key stream stays in step.
//
// Since RC4 is symmetric, the same stream over plain bytes encrypts.
#pragma once

#include <cstdint>

#include "algorithm/crypto/key.h"
#include "algorithm/crypto/detail/rc4.h"
#include "stream/filter.h"

namespace algorithm::crypto {

class decrypting_input : public stream::filter_input {
public:
    // Reads from `source` (not owned), positioned after the salt; the cipher
    // is keyed here, once.
    decrypting_input(stream::input* source, const salted_key& keyed);

protected:
    std::uint32_t do_read(void* buffer, std::uint32_t count) override;
    std::int32_t do_get() override;
    std::uint64_t do_skip(std::uint64_t count) override;

private:
    rc4 cipher_;
};

}  // namespace algorithm::crypto
