/*
 * Hands out runs of fixed-size units by 32-bit offset, with one free list per size class. A class
 * without free runs can be served by splitting a larger run, and a run grows or shrinks by
 * changing class. Callers must go on with the returned offset, since the data may have moved.
 */
#include "algorithm/kolvane/detail/unit_allocator.h"

namespace algorithm::kolvane {

// The tail lets searches read whole runs of states past the last record.
unit_allocator::unit_allocator(unsigned extent)
    : size_(std::uint32_t{1} << extent), block_(unit_size, size_, tail) {
    init();
}

void unit_allocator::init() {
    free_list_.fill(none);
    lo_unit_ = start();
    hi_unit_ = start() + unit_size * (size_ / unit_size);
}

std::uint32_t unit_allocator::alloc_from_larger(unsigned index) {
    for (unsigned j = index + 1; j < classes; ++j) {
        if (free_list_[j] == none) continue;
        std::uint32_t block = pop(j);
        split(block, j, index);
        return block;
    }
    return none;
}

// Units behind the wanted front return to the lists, in two pieces when no class holds exactly d.
// The old class must be the larger, or d - 1 wraps.
void unit_allocator::split(std::uint32_t block, unsigned old_index, unsigned new_index) {
    unsigned d = index_units[old_index] - index_units[new_index];
    std::uint32_t rest = block + unit_size * index_units[new_index];
    unsigned k = units_index[d - 1];
    if (index_units[k] != d) {
        push(rest, k - 1);
        rest += unit_size * index_units[k - 1];
        d -= index_units[k - 1];
    }
    push(rest, units_index[d - 1]);
}

std::uint32_t unit_allocator::expand_units(std::uint32_t block, std::uint32_t n) {
    unsigned i0 = units_index[n - 1];
    unsigned i1 = units_index[n];
    if (i0 == i1) return block;
    std::uint32_t grown = alloc_units(n + 1);
    // On failure the old run stays allocated and unchanged.
    if (grown == none) return none;
    copy(grown, block, i0);
    push(block, i0);
    return grown;
}

std::uint32_t unit_allocator::shrink_units(std::uint32_t block, std::uint32_t old_n, std::uint32_t new_n) {
    unsigned i0 = units_index[old_n - 1];
    unsigned i1 = units_index[new_n - 1];
    if (i0 == i1) return block;
    // Moving to a free smaller run keeps the larger one whole; otherwise it is cut in place.
    if (free_list_[i1] != none) {
        std::uint32_t smaller = pop(i1);
        copy(smaller, block, i1);
        push(block, i0);
        return smaller;
    }
    split(block, i0, i1);
    return block;
}

}  // namespace algorithm::kolvane
