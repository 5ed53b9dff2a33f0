/*
 * Serves bytes out of the caller's memory by moving one index, position_, toward size_. The
 * constructor clamps it and the methods advance it by at most what is left, so size_ - position_
 * cannot wrap. At the end, reads yield -1 or 0 instead of raising.
 */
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
        raise("cannot skip more than the maximum array size", "stream::array_input");
    auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, size_ - position_));
    position_ += n;
    return n;
}

std::uint64_t array_input::do_copy_to(output& target) {
    std::uint32_t n = size_ - position_;
    // The index moves only after the write returns, so a target that raises leaves the input where
    // it was.
    target.write(data_ + position_, n);
    position_ = size_;
    return n;
}

}  // namespace stream
