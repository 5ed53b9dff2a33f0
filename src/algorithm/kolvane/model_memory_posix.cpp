#include "algorithm/kolvane/detail/model_memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

// Under the address sanitizer the block comes from the heap, whose guard
// zones catch any read or write outside it.
#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_MODEL_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_MODEL_ON_HEAP 1
#endif
#endif

namespace algorithm::kolvane {

#ifndef VELMORA_MODEL_ON_HEAP
namespace {

constexpr std::size_t large_page = std::size_t{1} << 21;
// Below this a body is not worth whole large pages.
constexpr std::size_t large_body = std::size_t{1} << 22;

}  // namespace
#endif

model_memory::model_memory(std::size_t head, std::size_t body, std::size_t tail) {
#ifdef VELMORA_MODEL_ON_HEAP
    length_ = 0;
    map_ = std::calloc(head + body + tail, 1);
    if (map_ == nullptr) throw std::bad_alloc();
    base_ = static_cast<std::uint8_t*>(map_);
#else
    const bool large = body >= large_body && body % large_page == 0;
    // With one large page more, the body can start on a boundary.
    length_ = head + body + tail + (large ? large_page : 0);
    map_ = ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map_ == MAP_FAILED) {
        map_ = nullptr;
        throw std::bad_alloc();
    }
    base_ = static_cast<std::uint8_t*>(map_);
    if (!large) return;
    const auto at = reinterpret_cast<std::uintptr_t>(base_) + head;
    base_ += (large_page - at % large_page) % large_page;
#ifdef MADV_HUGEPAGE
    // Only advice: where large pages are off or used up, small ones serve.
    ::madvise(base_ + head, body, MADV_HUGEPAGE);
#endif
#endif
}

model_memory::~model_memory() {
#ifdef VELMORA_MODEL_ON_HEAP
    std::free(map_);
#else
    if (map_ != nullptr) ::munmap(map_, length_);
#endif
}

}  // namespace algorithm::kolvane
