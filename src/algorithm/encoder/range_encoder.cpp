/*
 * Hands collected bytes to the target and ends the stream.
 */
#include "algorithm/detail/range_encoder.h"

namespace algorithm {

void range_encoder::drain() {
    if (fill_ == 0) return;
    target_->write(buffer_.data(), fill_);
    written_ += fill_;
    fill_ = 0;
}

void range_encoder::flush() {
    for (int i = 0; i < 4; ++i) {
        // Highest byte first: 0x12345678 goes out as 12 34 56 78.
        put(static_cast<std::uint8_t>(low_ >> 24));
        low_ <<= 8;
    }
    drain();
}

}  // namespace algorithm
