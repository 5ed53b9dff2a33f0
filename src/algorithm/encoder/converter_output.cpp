/*
 * Collects written bytes until a batch is full, converts them in place and forwards the part the
 * converter has finished. What it leaves stays at the front of the buffer, to be converted
 * together with the bytes that follow.
 */
#include "algorithm/converter_output.h"

#include <utility>

namespace algorithm {

namespace {
// Bytes collected before the converter runs over them.
constexpr std::size_t batch = 65536;
}  // namespace

converter_output::converter_output(stream::output* target, std::unique_ptr<branch_converter> converter)
    : byte_filter_output(target), converter_(std::move(converter)) {}

converter_output::~converter_output() {
    try {
        // Errors are swallowed here, as a destructor must not throw; call finish directly to see
        // them.
        finish();
    } catch (...) {
    }
}

void converter_output::pass_converted() {
    std::uint32_t done = converter_->convert(waiting_.data(), static_cast<std::uint32_t>(waiting_.size()));
    if (done == 0) return;
    next_->write(waiting_.data(), done);
    waiting_.erase(waiting_.begin(), waiting_.begin() + done);
}

void converter_output::finish() {
    pass_converted();
    // No more bytes will follow, so the rest goes out unconverted.
    if (!waiting_.empty()) next_->write(waiting_.data(), static_cast<std::uint32_t>(waiting_.size()));
    waiting_.clear();
}

void converter_output::flush() { pass_converted(); }

void converter_output::pass(const std::uint8_t* data, std::uint32_t count) {
    waiting_.insert(waiting_.end(), data, data + count);
    if (waiting_.size() >= batch) pass_converted();
}

// Bytes still waiting count as written.
std::uint64_t converter_output::position() { return next_->position() + waiting_.size(); }

}  // namespace algorithm
