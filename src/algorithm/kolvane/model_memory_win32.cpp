#include "algorithm/kolvane/model_memory.h"

#include <cstdlib>
#include <new>

namespace algorithm::kolvane {

// Large pages need a privilege that ordinary accounts lack; calloc's large
// blocks are demand-zero pages already.
std::uint8_t* acquire_model_memory(std::size_t size) {
    void* p = std::calloc(size, 1);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<std::uint8_t*>(p);
}

void release_model_memory(std::uint8_t* block, std::size_t) noexcept { std::free(block); }

}  // namespace algorithm::kolvane
