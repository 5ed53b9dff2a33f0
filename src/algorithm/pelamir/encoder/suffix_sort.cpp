// Induced suffix sorting: sort the left-most S-type (LMS) substrings by two
// induction passes, name them, sort the string of names (recursively when
// names repeat), then induce the whole order from the sorted LMS suffixes.
// Linear time; besides `sa` it needs one type byte per character per level
// and one bucket array per level.
#include "algorithm/pelamir/detail/suffix_sort.h"

#include <algorithm>
#include <vector>

namespace algorithm::pelamir {

namespace {

using index_t = std::int32_t;

// Type of every suffix: true for S (smaller than the next suffix), false for
// L. The empty suffix after the text is the smallest, so the last character
// is always L.
template <class Char>
std::vector<std::uint8_t> classify(const Char* s, index_t n) {
    std::vector<std::uint8_t> stype(static_cast<std::size_t>(n), 0);
    for (index_t i = n - 2; i >= 0; --i) {
        stype[i] = s[i] < s[i + 1] || (s[i] == s[i + 1] && stype[i + 1]);
    }
    return stype;
}

inline bool is_lms(const std::vector<std::uint8_t>& stype, index_t i) {
    return i > 0 && stype[i] && !stype[i - 1];
}

template <class Char>
void bucket_bounds(const Char* s, index_t n, index_t k, std::vector<index_t>& bound, bool ends) {
    std::fill(bound.begin(), bound.end(), 0);
    for (index_t i = 0; i < n; ++i) ++bound[static_cast<std::size_t>(s[i])];
    index_t sum = 0;
    for (index_t c = 0; c < k; ++c) {
        sum += bound[c];
        bound[c] = ends ? sum : sum - bound[c];
    }
}

// From LMS suffixes placed at their buckets' ends, induce the L-type suffixes
// left to right, then the S-type ones right to left.
template <class Char>
void induce(const Char* s, index_t* sa, index_t n, index_t k, const std::vector<std::uint8_t>& stype,
            std::vector<index_t>& bound) {
    bucket_bounds(s, n, k, bound, false);
    // The empty suffix comes first; the suffix before it is L-type.
    sa[bound[static_cast<std::size_t>(s[n - 1])]++] = n - 1;
    for (index_t i = 0; i < n; ++i) {
        const index_t j = sa[i] - 1;
        if (sa[i] > 0 && !stype[j]) sa[bound[static_cast<std::size_t>(s[j])]++] = j;
    }
    bucket_bounds(s, n, k, bound, true);
    for (index_t i = n - 1; i >= 0; --i) {
        const index_t j = sa[i] - 1;
        if (sa[i] > 0 && stype[j]) sa[--bound[static_cast<std::size_t>(s[j])]] = j;
    }
}

// Whether the LMS substrings at a and b (each up to and including the next
// LMS position) are equal. Only the last one reaches the end of the text,
// and that makes it unique.
template <class Char>
bool same_lms_substring(const Char* s, index_t n, const std::vector<std::uint8_t>& stype, index_t a,
                        index_t b) {
    for (index_t d = 0;; ++d) {
        if (a + d == n || b + d == n) return false;
        if (s[a + d] != s[b + d] || stype[a + d] != stype[b + d]) return false;
        if (d > 0) {
            const bool la = is_lms(stype, a + d);
            const bool lb = is_lms(stype, b + d);
            if (la || lb) return la && lb;
        }
    }
}

// s holds n characters in [0, k).
template <class Char>
void sais(const Char* s, index_t* sa, index_t n, index_t k) {
    if (n == 1) {
        sa[0] = 0;
        return;
    }
    const std::vector<std::uint8_t> stype = classify(s, n);
    std::vector<index_t> bound(static_cast<std::size_t>(k));

    // Sort the LMS substrings.
    std::fill(sa, sa + n, -1);
    bucket_bounds(s, n, k, bound, true);
    for (index_t i = n - 1; i > 0; --i) {
        if (is_lms(stype, i)) sa[--bound[static_cast<std::size_t>(s[i])]] = i;
    }
    induce(s, sa, n, k, stype, bound);

    // Gather them in sorted order and name them; LMS positions are at least
    // two apart, so i / 2 gives each its own slot above the first n1.
    index_t n1 = 0;
    for (index_t i = 0; i < n; ++i) {
        if (is_lms(stype, sa[i])) sa[n1++] = sa[i];
    }
    std::fill(sa + n1, sa + n, -1);
    index_t names = 0;
    index_t previous = -1;
    for (index_t i = 0; i < n1; ++i) {
        const index_t p = sa[i];
        if (previous < 0 || !same_lms_substring(s, n, stype, p, previous)) ++names;
        previous = p;
        sa[n1 + p / 2] = names - 1;
    }
    index_t* reduced = sa + n - n1;
    for (index_t i = n - 1, j = n - 1; i >= n1; --i) {
        if (sa[i] >= 0) sa[j--] = sa[i];
    }

    // Sort the LMS suffixes through the string of their names.
    if (names < n1) {
        sais(reduced, sa, n1, names);
    } else {
        for (index_t i = 0; i < n1; ++i) sa[reduced[i]] = i;
    }
    for (index_t i = 1, j = 0; i < n; ++i) {
        if (is_lms(stype, i)) reduced[j++] = i;
    }
    for (index_t i = 0; i < n1; ++i) sa[i] = reduced[sa[i]];
    std::fill(sa + n1, sa + n, -1);

    // Place them at their buckets' ends, largest first, and induce the rest.
    bucket_bounds(s, n, k, bound, true);
    for (index_t i = n1 - 1; i >= 0; --i) {
        const index_t j = sa[i];
        sa[i] = -1;
        sa[--bound[static_cast<std::size_t>(s[j])]] = j;
    }
    induce(s, sa, n, k, stype, bound);
}

}  // namespace

void sort_suffixes_portable(const std::uint8_t* text, std::int32_t* sa, std::int32_t n) {
    if (n <= 0) return;
    sais(text, sa, n, 256);
}

}  // namespace algorithm::pelamir
