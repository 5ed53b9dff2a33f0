// array_output, apart from array_input: readers link none of it.
#include "stream/array_stream.h"

#include <algorithm>
#include <cstring>

#include "stream/exception.h"

namespace stream {

// A position beyond the capacity starts at the end, so position_ never exceeds capacity_ and the
// subtractions below cannot wrap.
array_output::array_output(void* buffer, std::uint32_t capacity, std::uint32_t position)
    : buffer_(static_cast<std::uint8_t*>(buffer)), capacity_(capacity), position_(std::min(position, capacity)) {}

void array_output::put(std::uint8_t byte) {
    if (position_ >= capacity_)
        raise("cannot write past the end of a fixed-size buffer", "stream::array_output");
    buffer_[position_++] = byte;
}

void array_output::write(const void* buffer, std::uint32_t count) {
    if (buffer == nullptr || count == 0) return;
    // With capacity 10, position 8 and count 5, two bytes are stored and position_ becomes 10
    // before the raise.
    std::uint32_t n = std::min(count, capacity_ - position_);
    if (n > 0) std::memcpy(buffer_ + position_, buffer, n);
    position_ += n;
    if (n < count)
        raise("cannot write past the end of a fixed-size buffer", "stream::array_output");
}

void array_output::copy_from(input& source) {
    std::uint64_t n = source.size();
    // Compared in 64 bits, before anything is read: a size of 2^32 or more is refused rather than
    // cut, and a refusal leaves position_ alone. The cast below then loses nothing.
    if (n > capacity_ - position_)
        raise("input stream is too large to copy into the array", "stream::array_output");
    if (n == 0) return;
    position_ += read_fully(source, buffer_ + position_, static_cast<std::uint32_t>(n));
}

void array_output::resize(std::uint64_t size) {
    if (size != position_) raise("cannot resize its buffer", "stream::array_output");
}

}  // namespace stream
