#include "stream/output.h"

#include "stream/exception.h"
#include "stream/input.h"

namespace stream {

output::~output() = default;

void output::write(const std::string& bytes) {
    write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

void output::write(const void* buffer, std::uint32_t count) {
    if (buffer == nullptr || count == 0) return;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    for (std::uint32_t i = 0; i < count; ++i) put(bytes[i]);
}

void output::fill(std::uint64_t count, std::uint8_t byte) {
    for (std::uint64_t i = 0; i < count; ++i) put(byte);
}

void output::copy_from(input& source) {
    for (std::int32_t c; (c = source.get()) >= 0;) put(static_cast<std::uint8_t>(c));
}

std::uint64_t output::size() { return position(); }

void output::resize(std::uint64_t new_size) {
    std::uint64_t current = size();
    if (new_size < current)
        throw exception("resize() does not truncate the stream", "stream::output");
    if (new_size > current) fill(new_size - current, 0);
}

}  // namespace stream
