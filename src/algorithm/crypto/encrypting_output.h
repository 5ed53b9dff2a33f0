// An output filter that encrypts every byte written through it with its own
// RC4 cipher before passing it on: the writer's side of a decrypting input.
// The target receives the cipher's payload only; the check value and salt
// before it are written with write_cipher_header().
#pragma once

#include <cstdint>
#include <string>

#include "algorithm/crypto/key.h"
#include "algorithm/crypto/rc4.h"
#include "stream/filter.h"

namespace algorithm::crypto {

class encrypting_output : public stream::filter_output {
public:
    // Writes to `target` (not owned); the cipher is keyed here, once.
    encrypting_output(stream::output* target, const salted_key& keyed);

    void write(const std::string& bytes) override;
    void write(const void* buffer, std::uint32_t count) override;
    void put(std::uint8_t byte) override;
    void fill(std::uint64_t count, std::uint8_t byte) override;
    void copy_from(stream::input& source) override;
    // Growth is written as zero bytes through the cipher.
    void resize(std::uint64_t size) override;

private:
    rc4 cipher_;
};

}  // namespace algorithm::crypto
