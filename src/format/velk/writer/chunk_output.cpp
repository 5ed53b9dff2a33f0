/*
 * Gathers bytes until a chunk is full, then frames it onto the bit stream; finish must follow the
 * last write to flush the partial chunk.
 */
#include "format/velk/writer/detail/chunk_output.h"

#include <algorithm>

#include "format/exception.h"
#include "format/velk/writer/bits_internal.h"

namespace format::velk {

chunk_output::chunk_output(stream::bit_output& bits, std::uint32_t chunk_size)
    : bits_(bits), chunk_size_(chunk_size) {
    if (chunk_size == 0) throw format::exception("chunk size must be at least 1", "format::velk::chunk_output");
    // Caps only the upfront reservation; larger chunks grow as bytes arrive.
    chunk_.reserve(std::min<std::uint32_t>(chunk_size, 1u << 20));
}

void chunk_output::write(const void* buffer, std::uint32_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
        std::uint32_t room = chunk_size_ - static_cast<std::uint32_t>(chunk_.size());
        std::uint32_t take = std::min(room, count);
        chunk_.insert(chunk_.end(), bytes, bytes + take);
        bytes += take;
        count -= take;
        delivered_ += take;
        // Emptying a full chunk at once keeps room above zero: with size 4, ten bytes emit 4 and
        // 4, leaving 2.
        if (chunk_.size() == chunk_size_) emit();
    }
}

void chunk_output::put(std::uint8_t byte) { write(&byte, 1); }

void chunk_output::emit() {
    bits::number(bits_, chunk_.size());
    bits::align(bits_);
    if (!chunk_.empty())
        bits_.write(chunk_.data(), static_cast<std::uint32_t>(chunk_.size()));
    chunk_.clear();
}

void chunk_output::finish() {
    if (finished_) return;
    finished_ = true;
    // Without this test an empty chunk would put a second zero length.
    if (!chunk_.empty()) emit();
    emit();  // the closing zero length
}

}  // namespace format::velk
