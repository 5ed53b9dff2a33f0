// An output filter that encrypts every byte written through it with its own
// RC4 cipher before passing it on: the writer's side of a decrypting input.
// The target receives the cipher's payload only; the check value and salt
// before it are written with write_cipher_header() (key_writer.h).
#pragma once

#include <cstdint>

#include "algorithm/crypto/key.h"
#include "algorithm/crypto/detail/rc4.h"
#include "algorithm/detail/byte_filter_output.h"

namespace algorithm::crypto {

class encrypting_output : public byte_filter_output {
public:
    // Writes to `target` (not owned); the cipher is keyed here, once.
    encrypting_output(stream::output* target, const salted_key& keyed);

protected:
    void pass(const std::uint8_t* data, std::uint32_t count) override;

private:
    rc4 cipher_;
};

}  // namespace algorithm::crypto
