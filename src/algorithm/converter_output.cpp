/*
 * Collects written bytes in waiting_, runs the branch converter over them in place and sends the
 * decided front part to the target. Writes, puts and fills append first and convert once a batch
 * has gathered, while the undecided tail stays for the next call. finish() must come last, since
 * it releases that tail unconverted.
 */
#include "algorithm/converter_output.h"

#include <algorithm>
#include <utility>

#include "stream/input.h"

namespace algorithm {

namespace {
// Bytes collected before the converter runs over them.
constexpr std::size_t batch = 65536;
}  // namespace

converter_output::converter_output(stream::output* target, std::unique_ptr<branch_converter> converter)
    : filter_output(target), converter_(std::move(converter)) {}

converter_output::~converter_output() {
    try {
        finish();
    } catch (...) {
    }
}

// The converter must see undecided bytes again at the front of its next buffer, so only the first
// done bytes are erased.
void converter_output::pass_converted() {
    std::uint32_t done = converter_->convert(waiting_.data(), static_cast<std::uint32_t>(waiting_.size()));
    if (done == 0) return;
    next_->write(waiting_.data(), done);
    waiting_.erase(waiting_.begin(), waiting_.begin() + done);
}

// Calling this again without new data writes nothing, so the destructor may follow an explicit
// finish().
void converter_output::finish() {
    pass_converted();
    if (!waiting_.empty()) next_->write(waiting_.data(), static_cast<std::uint32_t>(waiting_.size()));
    waiting_.clear();
}

void converter_output::flush() { pass_converted(); }

void converter_output::write(const std::string& bytes) {
    const char* p = bytes.data();
    for (std::size_t left = bytes.size(); left > 0;) {
        auto n = static_cast<std::uint32_t>(std::min<std::size_t>(left, batch));
        write(p, n);
        p += n;
        left -= n;
    }
}

// Slicing bounds waiting_ for huge writes: 100000 bytes go in as 65536, converted at once, then
// 34464, which wait with the leftover tail.
void converter_output::write(const void* buffer, std::uint32_t count) {
    if (buffer == nullptr || count == 0) return;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
        auto n = static_cast<std::uint32_t>(std::min<std::size_t>(count, batch));
        waiting_.insert(waiting_.end(), p, p + n);
        p += n;
        count -= n;
        if (waiting_.size() >= batch) pass_converted();
    }
}

void converter_output::put(std::uint8_t byte) {
    waiting_.push_back(byte);
    if (waiting_.size() >= batch) pass_converted();
}

void converter_output::fill(std::uint64_t count, std::uint8_t byte) {
    while (count > 0) {
        auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, batch));
        waiting_.insert(waiting_.end(), n, byte);
        count -= n;
        if (waiting_.size() >= batch) pass_converted();
    }
}

void converter_output::copy_from(stream::input& source) {
    std::uint8_t chunk[16384];
    while (std::uint32_t r = source.read(chunk, sizeof chunk)) write(chunk, r);
}

void converter_output::resize(std::uint64_t size) { stream::output::resize(size); }

// Conversion keeps the length, so passed and waiting bytes add up.
std::uint64_t converter_output::position() { return next_->position() + waiting_.size(); }

}  // namespace algorithm
