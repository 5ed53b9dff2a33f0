// The zero-filled block that holds a context model's records.
//
// Pages cost memory only once they are touched: a model of 2^30 bytes for
// a small input stays small. Where the system offers large pages, a large
// body is laid on them: the model's references jump all over it, and with
// small pages most of those jumps also miss the address translation caches.
// The head and the tail around the body stay on small pages, so that the
// few bytes there never cost a large page.
#pragma once

#include <cstddef>
#include <cstdint>

namespace algorithm::kolvane {

class model_memory {
public:
    // head + body + tail zero bytes; throws std::bad_alloc.
    model_memory(std::size_t head, std::size_t body, std::size_t tail);
    ~model_memory();
    model_memory(const model_memory&) = delete;
    model_memory& operator=(const model_memory&) = delete;

    // The first byte of the head.
    std::uint8_t* base() const noexcept { return base_; }

private:
    void* map_ = nullptr;
    std::size_t length_ = 0;
    std::uint8_t* base_ = nullptr;
};

}  // namespace algorithm::kolvane
