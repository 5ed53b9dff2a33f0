#include "stream/random_vector_output.h"

#include "stream/exception.h"

namespace stream::random {

void vector_output::resize(std::uint64_t size) {
    if (size != vector_->size()) vector_->resize(size);
}

void vector_output::seek(std::uint64_t position) {
    if (position > vector_->size())
        raise("cannot seek past the end of the vector", "stream::random::vector_output");
    // The base keeps its position to itself: start it afresh there.
    std::uint64_t kept = mark;
    stream::vector_output::operator=(stream::vector_output(*vector_, position));
    mark = kept;
}

}  // namespace stream::random
