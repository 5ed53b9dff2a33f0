#include "algorithm/kolvane/detail/model_memory.h"

#include <cstdlib>
#include <new>

namespace algorithm::kolvane {

// Large pages need a privilege that ordinary accounts lack; calloc's large
// blocks are demand-zero pages already.
model_memory::model_memory(std::size_t head, std::size_t body, std::size_t tail) {
    length_ = head + body + tail;
    map_ = std::calloc(length_, 1);
    if (map_ == nullptr) throw std::bad_alloc();
    base_ = static_cast<std::uint8_t*>(map_);
}

model_memory::~model_memory() { std::free(map_); }

}  // namespace algorithm::kolvane
