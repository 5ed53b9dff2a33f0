/*
 * Collects the salt in reads of at most 65536 bytes, since one read may deliver less than asked.
 * The vector starts zero-filled, which settles the value of bytes that never arrive.
 */
#include "algorithm/crypto/key.h"

#include <algorithm>
#include <utility>

#include "stream/input.h"

namespace algorithm::crypto {

salted_key read_salted_key(stream::input& input, key share, std::size_t salt_length) {
    salted_key keyed{std::move(share), key(salt_length, 0)};
    std::size_t got = 0;
    while (got < salt_length) {
        auto want = static_cast<std::uint32_t>(std::min<std::size_t>(salt_length - got, 0x10000));
        std::uint32_t r = input.read(keyed.salt.data() + got, want);
        if (r == 0) break;
        got += r;
    }
    return keyed;
}

}  // namespace algorithm::crypto
