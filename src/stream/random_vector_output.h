// A vector output whose position can be moved back: the buffer into which
// the decoders put their results.
//
// Writes overwrite the vector from the position on and lengthen it where
// they run past its end. The vector belongs to the caller and must outlive
// the stream; nobody else may resize it while the stream writes to it.
#pragma once

#include <cstdint>
#include <vector>

#include "stream/random.h"
#include "stream/vector_output.h"

namespace stream::random {

class vector_output : public stream::vector_output, public seekable {
public:
    explicit vector_output(std::vector<std::uint8_t>& vector, std::uint64_t position = 0)
        : stream::vector_output(vector, position), vector_(&vector) {}

    std::uint64_t size() override { return vector_->size(); }
    // Sets the vector's length: shorter cuts it, longer appends zero bytes.
    // The position does not move.
    void resize(std::uint64_t size) override;
    // Up to the vector's length; beyond it raises stream::exception.
    void seek(std::uint64_t position) override;

private:
    std::vector<std::uint8_t>* vector_;
};

}  // namespace stream::random
