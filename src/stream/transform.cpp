#include "stream/transform.h"

#include <algorithm>

#include "stream/exception.h"

namespace stream {

std::uint64_t transform::process_partial(input&, output&, std::uint64_t) {
    raise("partial stream processing is not implemented", "stream::transform");
}

std::uint64_t transform::process_full(input&, output&) {
    raise("full stream processing is not implemented", "stream::transform");
}

copy_transform::copy_transform(std::uint32_t buffer_size)
    : buffer_(std::max<std::uint32_t>(buffer_size, 1)), buffer_size_(std::max<std::uint32_t>(buffer_size, 1)) {}

std::uint64_t copy_transform::process_full(input& in, output& out) {
    out.mark = out.position();
    std::uint32_t r;
    do {
        r = in.read(buffer_.data(), buffer_size_);
        out.write(buffer_.data(), r);
    } while (r > 0);
    return out.position() - out.mark;
}

// Goes on after a short read: some inputs return part of what is asked
// although more follows, and only a read of 0 bytes is the end.
std::uint64_t copy_transform::process_partial(input& in, output& out, std::uint64_t limit) {
    if (limit == no_limit) return process_full(in, out);
    out.mark = out.position();
    std::uint32_t r;
    do {
        auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(limit, buffer_size_));
        r = in.read(buffer_.data(), chunk);
        out.write(buffer_.data(), r);
        limit -= r;
    } while (r > 0 && limit > 0);
    return out.position() - out.mark;
}

}  // namespace stream
