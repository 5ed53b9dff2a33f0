// The forward sort of the block's rotations: the encoder's half of the
// transform, apart from the inverse so that decoders never link a suffix
// sorter.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "algorithm/pelamir/detail/suffix_sort.h"
#include "algorithm/pelamir/detail/transform.h"

namespace algorithm::pelamir {

namespace {

// Start of the least rotation of s[0..n), by the two-candidate scan: the
// candidate that loses a comparison at offset k cannot start a least
// rotation anywhere in its next k + 1 places. Linear time.
std::uint32_t least_rotation(const std::uint8_t* s, std::uint32_t n) {
    std::uint32_t i = 0, j = 1, k = 0;
    while (i < n && j < n && k < n) {
        std::uint32_t a = i + k, b = j + k;
        if (a >= n) a -= n;
        if (b >= n) b -= n;
        if (s[a] == s[b]) {
            ++k;
            continue;
        }
        if (s[a] > s[b]) {
            i += k + 1;
        } else {
            j += k + 1;
        }
        if (i == j) ++j;
        k = 0;
    }
    return std::min(i, j);
}

}  // namespace

// Suffix order and rotation order agree on a string that is its own least
// rotation: where one suffix is a prefix of another, what follows it in its
// rotation is the string's own start, and no rotation begins lower. So the
// block is turned to its least rotation and its suffixes are sorted.
std::uint32_t sort_rotations(std::uint8_t* block, std::uint32_t n, std::uint8_t* last,
                             std::vector<std::int32_t>& sa) {
    if (n == 0) return 0;
    const std::uint32_t shift = least_rotation(block, n);
    std::rotate(block, block + shift, block + n);
    if (sa.size() < n) sa.resize(n);
    sort_suffixes(block, sa.data(), static_cast<std::int32_t>(n));
    // The original block now starts at n - shift.
    const std::uint32_t origin = shift == 0 ? 0 : n - shift;
    std::uint32_t index = 0;
    for (std::uint32_t r = 0; r < n; ++r) {
        const auto p = static_cast<std::uint32_t>(sa[r]);
        last[r] = block[p == 0 ? n - 1 : p - 1];
        if (p == origin) index = r;
    }
    return index;
}

}  // namespace algorithm::pelamir
