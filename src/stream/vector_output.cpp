#include "stream/vector_output.h"

#include <algorithm>
#include <cstring>

#include "stream/exception.h"
#include "stream/input.h"

namespace stream {

void vector_output::put(std::uint8_t byte) {
    if (position_ < vector_->size()) {
        (*vector_)[position_] = byte;
    } else {
        vector_->resize(position_);  // a position beyond the end leaves zeros in the gap
        vector_->push_back(byte);
    }
    ++position_;
}

void vector_output::write(const void* buffer, std::uint32_t count) {
    if (buffer == nullptr || count == 0) return;
    if (position_ + count > vector_->size()) vector_->resize(position_ + count);
    std::memcpy(vector_->data() + position_, buffer, count);
    position_ += count;
}

void vector_output::copy_from(input& source) {
    std::uint64_t n = source.size();
    if (n > 0xFFFFFFFFu - std::min<std::uint64_t>(vector_->size(), 0xFFFFFFFFu))
        raise("input stream is too large to copy into the vector", "stream::vector_output");
    if (n == 0) return;
    // Room for what the source announces; cut back to what really came, so a
    // source shorter than announced leaves no zeros behind.
    std::size_t before = vector_->size();
    vector_->resize(std::max<std::uint64_t>(before, position_ + n));
    std::uint32_t r = read_fully(source, vector_->data() + position_, static_cast<std::uint32_t>(n));
    vector_->resize(std::max<std::uint64_t>(before, position_ + r));
    position_ += r;
}

void vector_output::resize(std::uint64_t size) {
    if (size < position_) raise("I do not truncate the stream", "stream::vector_output");
    if (size > position_) vector_->resize(size);
}

}  // namespace stream
