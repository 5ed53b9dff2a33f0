/*
 * Builds the bulk operations on the few a concrete output supplies. String writes and fill arrive
 * in runs at write(buffer, count), whose default calls put for each byte; copy_from lets the
 * source drive the transfer.
 */
#include "stream/output.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "stream/exception.h"
#include "stream/input.h"

namespace stream {

output::~output() = default;

void output::write(const std::string& bytes) {
    // One write call takes at most 2^32 - 1 bytes.
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        auto n = static_cast<std::uint32_t>(
            std::min<std::size_t>(left, std::numeric_limits<std::uint32_t>::max()));
        write(data, n);
        data += n;
        left -= n;
    }
}

void output::write(const void* buffer, std::uint32_t count) {
    if (buffer == nullptr || count == 0) return;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    for (std::uint32_t i = 0; i < count; ++i) put(bytes[i]);
}

void output::fill(std::uint64_t count, std::uint8_t byte) {
    // In runs, so that an output with a bulk write gets whole runs.
    std::uint8_t run[4096];
    // Only the part that will be used is set, and later runs reuse it: 10000 bytes go out as 4096,
    // 4096 and 1808.
    std::memset(run, byte, static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof run)));
    while (count > 0) {
        auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, sizeof run));
        write(run, n);
        count -= n;
    }
}

void output::copy_from(input& source) { source.copy_to(*this); }

std::uint64_t output::size() { return position(); }

void output::resize(std::uint64_t new_size) {
    std::uint64_t current = size();
    if (new_size < current)
        raise("resize() does not truncate the stream", "stream::output");
    // The zeros land where the next byte goes, so this relies on position() being the end, as the
    // default size() makes it.
    if (new_size > current) fill(new_size - current, 0);
}

}  // namespace stream
