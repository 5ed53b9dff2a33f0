#include "algorithm/crypto/encrypting_output.h"

#include <algorithm>
#include <cstring>

namespace algorithm::crypto {

encrypting_output::encrypting_output(stream::output* target, const salted_key& keyed)
    : byte_filter_output(target), cipher_(keyed) {}

// The caller's bytes are constant: each piece is encrypted in a copy.
void encrypting_output::pass(const std::uint8_t* data, std::uint32_t count) {
    std::uint8_t piece[16384];
    while (count > 0) {
        std::uint32_t n = std::min<std::uint32_t>(count, sizeof piece);
        std::memcpy(piece, data, n);
        cipher_.crypt(piece, n);
        next_->write(piece, n);
        data += n;
        count -= n;
    }
}

}  // namespace algorithm::crypto
