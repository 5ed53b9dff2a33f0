// A transform turns what it reads from an input into what it writes to an
// output; the data path drives decoders, ciphers and digests through one.
//
// Both processing operations return the bytes that reached the output
// through the call, measured by the output's mark: on entry mark =
// position(), on return position() - mark. Every implementation measures
// so, which keeps the count right when the output splits or buffers.
#pragma once

#include <cstdint>
#include <vector>

#include "stream/input.h"
#include "stream/output.h"

namespace stream {

// A limit of all ones: no limit.
inline constexpr std::uint64_t no_limit = ~std::uint64_t{0};

class transform {
public:
    virtual ~transform() = default;

    virtual void start() {}
    virtual void finish() {}
    // Consumes at most limit bytes of the input. The base raises "partial
    // stream processing is not implemented".
    virtual std::uint64_t process_partial(input& in, output& out, std::uint64_t limit);
    // Consumes the input to its end. The base raises "full stream
    // processing is not implemented".
    virtual std::uint64_t process_full(input& in, output& out);
};

// Pumps the input into the output in runs of up to the buffer size: one read
// and one write per run.
class copy_transform : public transform {
public:
    explicit copy_transform(std::uint32_t buffer_size);

    std::uint64_t process_partial(input& in, output& out, std::uint64_t limit) override;
    std::uint64_t process_full(input& in, output& out) override;

private:
    std::vector<std::uint8_t> buffer_;
    std::uint32_t buffer_size_;
};

}  // namespace stream
