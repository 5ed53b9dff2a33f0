// A byte vector written at a movable position: the buffer into which the
// decoders put their results.
//
// Writes overwrite the vector from the position on and lengthen it where
// they run past its end. The vector belongs to the caller and must outlive
// the stream; nobody else may resize it while the stream writes to it.
#pragma once

#include <cstdint>
#include <vector>

#include "stream/random.h"

namespace stream::random {

class vector_output : public output {
public:
    explicit vector_output(std::vector<std::uint8_t>* vector, std::uint32_t position = 0)
        : vector_(vector), position_(position) {}

    using output::write;
    void write(const void* buffer, std::uint32_t count) override;
    void put(std::uint8_t byte) override {
        if (position_ < vector_->size()) {
            (*vector_)[position_] = byte;
        } else {
            // After a resize below the position the gap reads as zeros.
            if (position_ > vector_->size()) vector_->resize(position_);
            vector_->push_back(byte);
        }
        ++position_;
    }
    void copy_from(stream::input& source) override;
    std::uint64_t position() override { return position_; }
    std::uint64_t size() override { return vector_->size(); }
    // Sets the vector's length: shorter cuts it, longer appends zero bytes.
    // The position does not move.
    void resize(std::uint64_t size) override;
    // Up to the vector's length; beyond it raises stream::exception.
    void seek(std::uint64_t position) override;

private:
    std::vector<std::uint8_t>* vector_;
    std::uint32_t position_;
};

}  // namespace stream::random
