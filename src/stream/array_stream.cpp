#include "stream/array_stream.h"

#include <algorithm>
#include <cstring>

#include "stream/exception.h"

namespace stream {

array_input::array_input(const void* data, std::uint32_t size, std::uint32_t position)
    : data_(static_cast<const std::uint8_t*>(data)), size_(size), position_(std::min(position, size)) {}

std::int32_t array_input::do_get() {
    if (position_ >= size_) return -1;
    return data_[position_++];
}

std::uint32_t array_input::do_read(void* buffer, std::uint32_t count) {
    std::uint32_t n = std::min(count, size_ - position_);
    if (n > 0) std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return n;
}

std::uint64_t array_input::do_skip(std::uint64_t count) {
    if (count > 0xFFFFFFFFu)
        throw exception("cannot skip more than the maximum array size", "stream::array_input");
    auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, size_ - position_));
    position_ += n;
    return n;
}

std::uint64_t array_input::do_copy_to(output& target) {
    std::uint32_t n = size_ - position_;
    target.write(data_ + position_, n);
    position_ = size_;
    return n;
}

array_output::array_output(void* buffer, std::uint32_t capacity, std::uint32_t position)
    : buffer_(static_cast<std::uint8_t*>(buffer)), capacity_(capacity), position_(std::min(position, capacity)) {}

void array_output::put(std::uint8_t byte) {
    if (position_ >= capacity_)
        throw exception("cannot write past the end of a fixed-size buffer", "stream::array_output");
    buffer_[position_++] = byte;
}

void array_output::write(const void* buffer, std::uint32_t count) {
    if (buffer == nullptr || count == 0) return;
    std::uint32_t n = std::min(count, capacity_ - position_);
    if (n > 0) std::memcpy(buffer_ + position_, buffer, n);
    position_ += n;
    if (n < count)
        throw exception("cannot write past the end of a fixed-size buffer", "stream::array_output");
}

void array_output::copy_from(input& source) {
    std::uint64_t n = source.size();
    if (n > capacity_ - position_)
        throw exception("input stream is too large to copy into the array", "stream::array_output");
    if (n == 0) return;
    position_ += read_fully(source, buffer_ + position_, static_cast<std::uint32_t>(n));
}

void array_output::resize(std::uint64_t size) {
    if (size != position_) throw exception("cannot resize its buffer", "stream::array_output");
}

}  // namespace stream
