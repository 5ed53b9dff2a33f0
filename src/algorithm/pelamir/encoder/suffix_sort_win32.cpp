// The Windows build has no suffix-sorting library: it uses our own sorter.
#include "algorithm/pelamir/detail/suffix_sort.h"

namespace algorithm::pelamir {

void sort_suffixes(const std::uint8_t* text, std::int32_t* sa, std::int32_t n) {
    sort_suffixes_portable(text, sa, n);
}

}  // namespace algorithm::pelamir
