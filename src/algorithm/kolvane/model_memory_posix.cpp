#include "algorithm/kolvane/model_memory.h"

#include <sys/mman.h>

#include <new>

namespace algorithm::kolvane {

namespace {

constexpr std::size_t large_page = std::size_t{1} << 21;
// Below this a block is not worth whole large pages.
constexpr std::size_t large_block = std::size_t{1} << 22;

std::size_t mapped_size(std::size_t size) {
    return size >= large_block ? (size + large_page - 1) / large_page * large_page : size;
}

}  // namespace

std::uint8_t* acquire_model_memory(std::size_t size) {
    const std::size_t length = mapped_size(size);
    if (length < large_block) {
        void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return static_cast<std::uint8_t*>(p);
    }
    // Large pages need aligned addresses: map one page more and give back
    // the unaligned ends.
    void* p = ::mmap(nullptr, length + large_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<std::uint8_t*>(p);
    const std::size_t skip = (large_page - reinterpret_cast<std::uintptr_t>(start) % large_page) % large_page;
    if (skip != 0) ::munmap(start, skip);
    ::munmap(start + skip + length, large_page - skip);
    start += skip;
#ifdef MADV_HUGEPAGE
    // Only advice: where large pages are off or used up, small ones serve.
    ::madvise(start, length, MADV_HUGEPAGE);
#endif
    return start;
}

void release_model_memory(std::uint8_t* block, std::size_t size) noexcept {
    if (block != nullptr) ::munmap(block, mapped_size(size));
}

}  // namespace algorithm::kolvane
