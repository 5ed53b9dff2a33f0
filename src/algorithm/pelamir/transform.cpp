#include "algorithm/pelamir/transform.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "algorithm/pelamir/suffix_sort.h"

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

// The list of the move-to-front variant, with the one update rule that both
// directions share.
class recency_list {
public:
    recency_list() {
        for (unsigned i = 0; i < 256; ++i) list_[i] = static_cast<std::uint8_t>(i);
    }

    std::uint8_t at(std::uint8_t place) const { return list_[place]; }
    std::uint8_t find(std::uint8_t symbol) const {
        const void* hit = std::memchr(list_.data(), symbol, list_.size());
        return static_cast<std::uint8_t>(static_cast<const std::uint8_t*>(hit) - list_.data());
    }

    // Symbol c was found at `place`.
    void promote(std::uint8_t place, std::uint8_t c) {
        if (place == 0) {
            after_zero_ = true;
            return;
        }
        if (place == 1) {
            if (!after_zero_) {
                list_[1] = list_[0];
                list_[0] = c;
            }
        } else {
            std::memmove(&list_[2], &list_[1], place - 1u);
            list_[1] = c;
        }
        after_zero_ = false;
    }

private:
    std::array<std::uint8_t, 256> list_;
    bool after_zero_ = true;
};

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

void unsort_rotations(const std::uint8_t* last, std::uint32_t n, std::uint32_t index,
                      std::vector<std::uint32_t>& links, stream::output& target) {
    if (n == 0) return;
    std::array<std::uint32_t, 256> starts{};
    for (std::uint32_t i = 0; i < n; ++i) ++starts[last[i]];
    std::uint32_t sum = 0;
    for (auto& s : starts) {
        const std::uint32_t c = s;
        s = sum;
        sum += c;
    }
    if (links.size() < n) links.resize(n);
    std::uint32_t* const t = links.data();

    // The block comes out in pieces, so that it is never held whole twice.
    std::array<std::uint8_t, 32768> piece;
    std::uint32_t filled = 0;
    auto emit = [&](std::uint8_t byte) {
        piece[filled++] = byte;
        if (filled == piece.size()) {
            target.write(piece.data(), filled);
            filled = 0;
        }
    };
    if (n <= (1u << 24)) {
        // Each link carries its byte in the low 8 bits: one memory access
        // per byte in the walk below.
        for (std::uint32_t i = 0; i < n; ++i) t[starts[last[i]]++] = (i << 8) | last[i];
        std::uint32_t x = t[index];
        for (std::uint32_t k = 0; k < n; ++k) {
            emit(static_cast<std::uint8_t>(x));
            x = t[x >> 8];
        }
    } else {
        for (std::uint32_t i = 0; i < n; ++i) t[starts[last[i]]++] = i;
        std::uint32_t p = t[index];
        for (std::uint32_t k = 0; k < n; ++k) {
            emit(last[p]);
            p = t[p];
        }
    }
    if (filled > 0) target.write(piece.data(), filled);
}

void move_to_front_decode(std::uint8_t* bytes, std::uint32_t n) {
    recency_list list;
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint8_t v = bytes[k];
        const std::uint8_t c = list.at(v);
        bytes[k] = c;
        list.promote(v, c);
    }
}

std::uint8_t move_to_front_encode(std::uint8_t* bytes, std::uint32_t n) {
    recency_list list;
    std::uint8_t largest = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint8_t c = bytes[k];
        const std::uint8_t v = list.find(c);
        bytes[k] = v;
        largest = std::max(largest, v);
        list.promote(v, c);
    }
    return largest;
}

}  // namespace algorithm::pelamir
