#include "stream/random_vector_output.h"

#include <cstring>

#include "stream/exception.h"
#include "stream/input.h"

namespace stream::random {

namespace {
constexpr const char* where = "stream::random::vector_output";
}

void vector_output::write(const void* buffer, std::uint32_t count) {
    if (buffer == nullptr || count == 0) return;
    std::uint64_t end = std::uint64_t{position_} + count;
    if (end > vector_->size()) vector_->resize(end);
    std::memcpy(vector_->data() + position_, buffer, count);
    position_ += count;
}

void vector_output::copy_from(stream::input& source) {
    std::uint64_t n = source.size();
    if (n > 0xFFFFFFFFu - vector_->size())
        throw stream::exception("input stream is too large to copy into the vector", where);
    if (n == 0) return;
    vector_->resize(vector_->size() + n);
    position_ += source.read(vector_->data() + position_, static_cast<std::uint32_t>(n));
}

void vector_output::resize(std::uint64_t size) {
    if (size != vector_->size()) vector_->resize(size);
}

void vector_output::seek(std::uint64_t position) {
    if (position > vector_->size()) throw stream::exception("cannot seek past the end of the vector", where);
    position_ = static_cast<std::uint32_t>(position);
}

}  // namespace stream::random
