/*
 * Stretches a passphrase or key share into key bytes by repeated MD5, and compares a stored check
 * value with a freshly derived one. Both overloads of derive(), check_value() and chopped() end in
 * the same loop, so writer and reader agree as long as length and rounds match.
 */
#include "algorithm/crypto/derive.h"

#include <algorithm>
#include <cstring>

#include "algorithm/exception.h"
#include "algorithm/detail/md5.h"
#include "stream/input.h"

namespace algorithm::crypto {

namespace {

void hash_block(md5& hash, std::size_t b, const std::uint8_t* data, std::size_t size, std::uint8_t* out) {
    // The counter is the block's byte offset, high byte first: the third block has b = 32 and
    // hashes 00 20.
    const std::uint8_t counter[2] = {static_cast<std::uint8_t>(b >> 8), static_cast<std::uint8_t>(b)};
    hash.update(product_word.data(), static_cast<std::uint32_t>(product_word.size()));
    hash.update(counter, 2);
    hash.update(data, static_cast<std::uint32_t>(size));
    hash.final();
    std::memcpy(out, hash.value().data(), 16);
}

}  // namespace

key derive(std::span<const std::uint8_t> data, std::size_t length, unsigned rounds) {
    // Rounded up to whole MD5 blocks: length 20 gives m = 32. Later rounds hash all 32 bytes,
    // including the 12 that the final resize cuts off.
    const std::size_t m = (length + 15) / 16 * 16;
    key previous(m, 0), current(m, 0);
    md5 hash;
    for (std::size_t b = 0; b < length; b += 16) hash_block(hash, b, data.data(), data.size(), &current[b]);
    for (unsigned round = 2; round <= rounds; ++round) {
        // Each block hashes the whole previous round, so that round is kept apart while current is
        // overwritten block by block.
        std::copy(current.begin(), current.end(), previous.begin());
        for (std::size_t b = 0; b < m; b += 16) hash_block(hash, b, previous.data(), m, &current[b]);
    }
    current.resize(length);
    return current;
}

key derive(std::string_view data, std::size_t length, unsigned rounds) {
    return derive(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), length, rounds);
}

key check_value(std::span<const std::uint8_t> share) { return derive(share, check_length, check_rounds); }

bool chopped(stream::input& input, std::span<const std::uint8_t> share, std::size_t length, unsigned rounds) {
    key expected = derive(share, length, rounds);
    key stored(length, 0);
    std::size_t got = 0;
    while (got < length) {
        std::uint32_t r = input.read(stored.data() + got, static_cast<std::uint32_t>(length - got));
        if (r == 0) break;
        got += r;
    }
    if (got < length) throw algorithm::exception("input stream is too short", "algorithm::crypto::chopped");
    if (stored == expected) return true;
    input.unread(stored.data(), static_cast<std::uint32_t>(length));
    return false;
}

}  // namespace algorithm::crypto
