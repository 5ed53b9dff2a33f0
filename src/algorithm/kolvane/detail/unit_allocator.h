// The memory of the context model: one block handed out in 12-byte units.
//
// Records are addressed by 32-bit references, offsets from base(). The block
// starts one unit in, so reference 0 is never a record: it means none, and
// the unit in front of the block stays zero.
//
// Requests are rounded up to one of 38 size classes and taken from that
// class's free list, else from the low end of the free middle, else by
// splitting a block of the next larger class that has one. Contexts come
// from the high end of the middle. Free blocks are never merged. When a
// request cannot be met the allocator returns none and the model starts
// over; because the compressor runs the same allocator, the moment that
// happens is part of the compressed format, and every rounding here counts.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "algorithm/kolvane/detail/model_memory.h"

namespace algorithm::kolvane {

class unit_allocator {
public:
    static constexpr std::uint32_t unit_size = 12;
    static constexpr unsigned classes = 38;
    static constexpr std::uint32_t none = 0;
    // Bytes readable (zero, never a record) behind the end of the block.
    static constexpr std::uint32_t tail = 64;

    // Units of each size class.
    static constexpr std::array<std::uint8_t, classes> index_units = [] {
        std::array<std::uint8_t, classes> t{};
        unsigned i = 0, n = 1;
        for (; i < 4; ++i, n += 1) t[i] = static_cast<std::uint8_t>(n);
        for (n += 1; i < 8; ++i, n += 2) t[i] = static_cast<std::uint8_t>(n);
        for (n += 1; i < 12; ++i, n += 3) t[i] = static_cast<std::uint8_t>(n);
        for (n += 1; i < classes; ++i, n += 4) t[i] = static_cast<std::uint8_t>(n);
        return t;
    }();
    // The size class that serves a request of k + 1 units.
    static constexpr std::array<std::uint8_t, 128> units_index = [] {
        std::array<std::uint8_t, 128> t{};
        unsigned i = 0;
        for (unsigned k = 0; k < 128; ++k) {
            if (index_units[i] < k + 1) ++i;
            t[k] = static_cast<std::uint8_t>(i);
        }
        return t;
    }();

    // Creates a zero-filled block of 2^extent bytes (up to 2^30).
    explicit unit_allocator(unsigned extent);
    unit_allocator(const unit_allocator&) = delete;
    unit_allocator& operator=(const unit_allocator&) = delete;

    // Forgets every record; the block's bytes stay as they are.
    void init();

    // A block of index_units[units_index[n - 1]] units, 1 <= n <= 128, or none.
    std::uint32_t alloc_units(std::uint32_t n) {
        unsigned i = units_index[n - 1];
        if (free_list_[i] != none) return pop(i);
        std::uint32_t b = lo_unit_;
        std::uint32_t next = b + unit_size * index_units[i];
        if (next <= hi_unit_) {
            lo_unit_ = next;
            return b;
        }
        return alloc_from_larger(i);
    }

    // One unit, or none.
    std::uint32_t alloc_context() {
        if (hi_unit_ != lo_unit_) return hi_unit_ -= unit_size;
        return alloc_units(1);
    }

    // The block of n units grown to hold n + 1 (n below 128), or none; the
    // contents are kept.
    std::uint32_t expand_units(std::uint32_t block, std::uint32_t n);

    // The block of old_n units cut to hold new_n (below old_n); contents kept.
    std::uint32_t shrink_units(std::uint32_t block, std::uint32_t old_n, std::uint32_t new_n);

    // Gives back a block of size class `index`.
    void free_units(std::uint32_t block, unsigned index) { push(block, index); }

    std::uint8_t* base() const noexcept { return block_.base(); }
    // The block's length in bytes.
    std::uint32_t size() const noexcept { return size_; }
    // References from start() up to end() are records.
    std::uint32_t start() const noexcept { return unit_size; }
    std::uint32_t end() const noexcept { return unit_size + size_; }

    // Exposed for tests of the layout.
    std::uint32_t lo_unit() const noexcept { return lo_unit_; }
    std::uint32_t hi_unit() const noexcept { return hi_unit_; }
    std::uint32_t free_list(unsigned index) const noexcept { return free_list_[index]; }

private:
    std::uint32_t link(std::uint32_t block) const {
        std::uint32_t next;
        std::memcpy(&next, base() + block, 4);
        return next;
    }
    void push(std::uint32_t block, unsigned index) {
        std::memcpy(base() + block, &free_list_[index], 4);
        free_list_[index] = block;
    }
    std::uint32_t pop(unsigned index) {
        std::uint32_t block = free_list_[index];
        const std::uint32_t next = link(block);
        free_list_[index] = next;
        __builtin_prefetch(base() + next);
        return block;
    }
    std::uint32_t alloc_from_larger(unsigned index);
    void split(std::uint32_t block, unsigned old_index, unsigned new_index);
    // Blocks are short (mostly one to four units): copied in 16-byte pieces,
    // the last one flush with the end (a string instruction starts slowly).
    void copy(std::uint32_t to, std::uint32_t from, unsigned index) {
        std::uint8_t* d = base() + to;
        const std::uint8_t* s = base() + from;
        const std::uint32_t n = unit_size * index_units[index];
        if (n < 16) {
            std::memcpy(d, s, 8);
            std::memcpy(d + 4, s + 4, 8);
            return;
        }
        for (std::uint32_t i = 0; i + 16 < n; i += 16) std::memcpy(d + i, s + i, 16);
        std::memcpy(d + n - 16, s + n - 16, 16);
    }

    std::uint32_t size_;
    model_memory block_;
    std::uint32_t lo_unit_ = 0;
    std::uint32_t hi_unit_ = 0;
    std::array<std::uint32_t, classes> free_list_{};
};

}  // namespace algorithm::kolvane
