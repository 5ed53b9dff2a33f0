/*
 * Passes bytes to the attached target and moves to the next one when the current piece is full.
 * write and put share the counters, and advance relies on next_file to attach a target and set its
 * limit.
 */
#include "stream/multi_output.h"

#include "stream/exception.h"

namespace stream {

multi_output::~multi_output() = default;

void multi_output::next_file() { attach(nullptr); }

void multi_output::advance() {
    next_file();
    if (attached() == nullptr)
        raise("I have run out of files to write", "stream::multi_output");
    current_ = 0;
}

void multi_output::put(std::uint8_t byte) {
    while (current_ >= limit_) advance();
    next_->put(byte);
    ++total_;
    ++current_;
}

void multi_output::write(const void* buffer, std::uint32_t count) {
    if (buffer == nullptr || count == 0) return;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // With limit 10, current 7 and count 5, 3 bytes go here and 2 to later pieces. A piece filled
    // exactly stays attached until another byte comes.
    while (current_ + count > limit_) {
        std::uint64_t room = limit_ > current_ ? limit_ - current_ : 0;
        if (room > 0) {
            auto k = static_cast<std::uint32_t>(room);  // below count
            next_->write(bytes, k);
            bytes += k;
            count -= k;
            total_ += k;
            current_ += k;
        }
        advance();
    }
    next_->write(bytes, count);
    total_ += count;
    current_ += count;
}

}  // namespace stream
