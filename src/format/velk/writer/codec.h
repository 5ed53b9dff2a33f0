// What the writer applies to an element's data: one entry per codec, in the
// order of the stored algorithm list. The list's first entry sees the
// contents, its last entry produces the stored bytes (the outermost layer).
#pragma once

#include <cstdint>
#include <vector>

#include "format/velk/constants.h"
#include "format/velk/element_header.h"

namespace format::velk {

// The stored entry (role, type, key length: the bytes of passphrase key a
// cipher takes) and the encoder's settings.
struct codec : algorithm {
    // Settings of the compressors, not stored in the list (the compressed
    // stream carries them): kolvane takes extent (memory 2^extent bytes) and
    // level (model order); pelamir takes extent (block size 2^extent bytes)
    // and the threads it codes its blocks on (0: one per processor), which
    // leave its bytes as they are.
    std::uint32_t extent = 0;
    std::uint32_t level = 0;
    unsigned threads = 1;

    friend bool operator==(const codec&, const codec&) = default;

    static codec make(std::uint32_t role, std::uint32_t type, std::uint32_t key_length = 0,
                      std::uint32_t extent = 0, std::uint32_t level = 0) {
        codec c;
        c.role = role;
        c.type = type;
        c.key_length = key_length;
        c.extent = extent;
        c.level = level;
        return c;
    }
    static codec crc32() { return make(role::digest, digest::crc32); }
    static codec rc4(std::uint32_t key_length) { return make(role::cipher, cipher::rc4, key_length); }
    static codec scrambled() { return make(role::compressor, compressor::scrambled); }
    static codec kolvane(std::uint32_t extent, std::uint32_t level) {
        return make(role::compressor, compressor::kolvane, 0, extent, level);
    }
    static codec pelamir(std::uint32_t extent) {
        return make(role::compressor, compressor::pelamir, 0, extent);
    }
    static codec x86() { return make(role::filter, filter::x86); }
    static codec ppc() { return make(role::filter, filter::ppc); }
};

using codec_list = std::vector<codec>;

// The bytes of passphrase key the list's ciphers take together.
inline std::uint32_t total_key_length(const codec_list& list) {
    std::uint32_t total = 0;
    for (const codec& c : list)
        if (c.role == role::cipher) total += c.key_length;
    return total;
}

inline bool has_cipher(const codec_list& list) {
    for (const codec& c : list)
        if (c.role == role::cipher) return true;
    return false;
}

}  // namespace format::velk
