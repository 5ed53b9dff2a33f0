/*
 * Passes written bytes on unchanged and feeds the same bytes to a digest. Runs and copies are cut
 * into pieces that go through write, so each byte is hashed once, in order. Call start before the
 * first byte and finish after the last; only then does the digest hold its value.
 */
#include "algorithm/digest_output.h"

#include <algorithm>
#include <utility>

#include "stream/input.h"

namespace algorithm {

digest_output::digest_output(stream::output* target, std::unique_ptr<digest> hash)
    : filter_output(target), hash_(std::move(hash)) {}

void digest_output::start() { hash_->reset(); }

void digest_output::finish() { hash_->final(); }

void digest_output::write(const std::string& bytes) {
    write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

void digest_output::write(const void* buffer, std::uint32_t count) {
    if (buffer == nullptr || count == 0) return;
    // The target comes first: if it throws, these bytes are not hashed.
    next_->write(buffer, count);
    hash_->update(buffer, count);
}

void digest_output::put(std::uint8_t byte) {
    next_->put(byte);
    hash_->update_byte(byte);
}

void digest_output::fill(std::uint64_t count, std::uint8_t byte) {
    std::uint8_t run[4096];
    // Filled once, since write leaves the run unchanged; a count of 10000 goes out as 4096, 4096
    // and 1808.
    std::fill(std::begin(run), std::end(run), byte);
    while (count > 0) {
        auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, sizeof run));
        write(run, n);
        count -= n;
    }
}

void digest_output::copy_from(stream::input& source) {
    std::uint8_t chunk[16384];
    while (std::uint32_t r = source.read(chunk, sizeof chunk)) write(chunk, r);
}

void digest_output::resize(std::uint64_t size) { stream::output::resize(size); }

}  // namespace algorithm
