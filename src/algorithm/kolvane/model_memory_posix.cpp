#include "algorithm/kolvane/model_memory.h"

#include <sys/mman.h>

#include <new>

namespace algorithm::kolvane {

namespace {

constexpr std::size_t large_page = std::size_t{1} << 21;
// Below this a body is not worth whole large pages.
constexpr std::size_t large_body = std::size_t{1} << 22;

}  // namespace

model_memory::model_memory(std::size_t head, std::size_t body, std::size_t tail) {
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
}

model_memory::~model_memory() {
    if (map_ != nullptr) ::munmap(map_, length_);
}

}  // namespace algorithm::kolvane
