// The zero-filled block that holds a context model's records.
//
// Pages cost memory only once they are touched: a model of 2^30 bytes for
// a small input stays small. Where the system offers large pages for such
// a block, a large block asks for them: the model's references jump all
// over it, and with small pages most of those jumps also miss the address
// translation caches.
#pragma once

#include <cstddef>
#include <cstdint>

namespace algorithm::kolvane {

// A zero-filled block of at least `size` bytes; throws std::bad_alloc.
std::uint8_t* acquire_model_memory(std::size_t size);
// Gives back a block from acquire_model_memory of the same size.
void release_model_memory(std::uint8_t* block, std::size_t size) noexcept;

}  // namespace algorithm::kolvane
