// Where the system has Debian's libdivsufsort, the encoder sorts with it.
#include "algorithm/pelamir/detail/suffix_sort.h"

#include <divsufsort.h>

#include <new>

namespace algorithm::pelamir {

void sort_suffixes(const std::uint8_t* text, std::int32_t* sa, std::int32_t n) {
    if (n <= 0) return;
    // The library fails only when it cannot get its work space.
    if (divsufsort(text, sa, n) != 0) throw std::bad_alloc();
}

}  // namespace algorithm::pelamir
