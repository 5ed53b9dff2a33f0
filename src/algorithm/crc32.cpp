#include "algorithm/crc32.h"

#include <array>
#include <cstddef>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#define VELMORA_CRC32_FOLDING 1
#endif

namespace algorithm {

namespace {

// Slicing by 16: tables[k][b] is the register after byte b followed by k
// zero bytes, so that sixteen bytes take sixteen independent look-ups
// instead of a chain of sixteen. Filled at start-up rather than stored: the
// 16 KiB would otherwise ride along in every self-extractor.
constexpr unsigned slices = 16;
using table_set = std::array<std::array<std::uint32_t, 256>, slices>;

table_set tables;
const std::array<std::uint32_t, 256>& table = tables[0];

bool fill_tables() {
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        tables[0][n] = c;
    }
    for (unsigned k = 1; k < slices; ++k) {
        for (std::uint32_t n = 0; n < 256; ++n) tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
    }
    return true;
}

// Before main, so before any digest exists (none is made while statics are
// initialised).
const bool tables_filled = fill_tables();

// Little-endian, whatever the processor's order (compilers make it one load).
inline std::uint32_t load_le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

#ifdef VELMORA_CRC32_FOLDING
// Carry-less multiplication folds 64 bytes at a time into four 128-bit
// lanes, then into one, then a Barrett reduction gives the register: the
// constants are x^n mod P (bit-reflected) for the fold distances, and the
// reduction's quotient and polynomial. About five times the tables' speed,
// which stored data, checked at the speed of copying, needs.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i lanes, __m128i k, __m128i data) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lanes, k, 0x00), _mm_clmulepi64_si128(lanes, k, 0x11)),
                         data);
}

inline __m128i load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// `count` is at least 64 and a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t folded(std::uint32_t crc, const std::uint8_t* p,
                                                              std::size_t count) {
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    p += 64;
    count -= 64;
    __m128i k = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    for (; count >= 64; count -= 64, p += 64) {
        x1 = fold(x1, k, load(p));
        x2 = fold(x2, k, load(p + 16));
        x3 = fold(x3, k, load(p + 32));
        x4 = fold(x4, k, load(p + 48));
    }
    k = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    x1 = fold(fold(fold(x1, k, x2), k, x3), k, x4);
    for (; count >= 16; count -= 16, p += 16) x1 = fold(x1, k, load(p));
    // 128 bits to 64, then to 32 with the last fold, then the reduction.
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(k, x1, 0x01));
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4),
                       _mm_clmulepi64_si128(_mm_and_si128(x1, low32), _mm_set_epi64x(0, 0x163cd6124), 0x00));
    const __m128i barrett = _mm_set_epi64x(0x1F7011641, 0x1DB710641);
    __m128i q = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10), low32);
    x1 = _mm_xor_si128(x1, _mm_clmulepi64_si128(q, barrett, 0x00));
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

// Asked once, at start-up. The processor's own answer (CPUID leaf 1: ECX
// bit 1 carry-less multiplication, bit 19 SSE4.1) rather than the
// compiler's feature table, which links a model list for every processor.
bool processor_folds() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    return (c & (1u << 1)) != 0 && (c & (1u << 19)) != 0;
}
const bool can_fold = processor_folds();
#endif

}  // namespace

void crc32::reset() {
    crc_ = 0xFFFFFFFFu;
    finished_ = false;
    value_.clear();
}

void crc32::update(const void* buffer, std::uint32_t count) {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    std::uint32_t c = crc_;
#ifdef VELMORA_CRC32_FOLDING
    if (count >= 64 && can_fold) {
        const std::uint32_t n = count & ~15u;
        c = folded(c, p, n);
        p += n;
        count -= n;
    }
#endif
    for (; count >= slices; count -= slices, p += slices) {
        c ^= load_le32(p);
        const std::uint32_t w1 = load_le32(p + 4), w2 = load_le32(p + 8), w3 = load_le32(p + 12);
        c = tables[15][c & 0xFF] ^ tables[14][(c >> 8) & 0xFF] ^ tables[13][(c >> 16) & 0xFF] ^ tables[12][c >> 24] ^
            tables[11][w1 & 0xFF] ^ tables[10][(w1 >> 8) & 0xFF] ^ tables[9][(w1 >> 16) & 0xFF] ^ tables[8][w1 >> 24] ^
            tables[7][w2 & 0xFF] ^ tables[6][(w2 >> 8) & 0xFF] ^ tables[5][(w2 >> 16) & 0xFF] ^ tables[4][w2 >> 24] ^
            tables[3][w3 & 0xFF] ^ tables[2][(w3 >> 8) & 0xFF] ^ tables[1][(w3 >> 16) & 0xFF] ^ tables[0][w3 >> 24];
    }
    for (std::uint32_t k = 0; k < count; ++k) c = table[(c ^ p[k]) & 0xFF] ^ (c >> 8);
    crc_ = c;
}

void crc32::update_byte(std::uint8_t byte) { crc_ = table[(crc_ ^ byte) & 0xFF] ^ (crc_ >> 8); }

void crc32::final() {
    if (finished_) return;
    crc_ = ~crc_;
    value_ = {static_cast<std::uint8_t>(crc_ >> 24), static_cast<std::uint8_t>(crc_ >> 16),
              static_cast<std::uint8_t>(crc_ >> 8), static_cast<std::uint8_t>(crc_)};
    finished_ = true;
}

}  // namespace algorithm
