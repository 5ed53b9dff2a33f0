// An input filter that runs a branch converter over the bytes read through
// it. It reads up to lookahead() bytes ahead of what it hands out, so that
// every candidate is decided with the bytes after it; once the source has
// ended, the bytes left (never converted) are handed out as they are.
//
// With a decoding converter it restores what a writer converted; with an
// encoding one (x86_converter(true)) over plain data it delivers the bytes a
// writer compresses.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "algorithm/branch_converter.h"
#include "stream/filter.h"

namespace algorithm {

class converter_input : public stream::filter_input {
public:
    // Reads from `source` (not owned); owns `converter`, which must not be null.
    converter_input(stream::input* source, std::unique_ptr<branch_converter> converter);

    branch_converter& converter() noexcept { return *converter_; }

protected:
    std::uint32_t do_read(void* buffer, std::uint32_t count) override;
    std::int32_t do_get() override;
    // Reads through: skipped bytes still pass the converter, in order.
    std::uint64_t do_skip(std::uint64_t count) override;
    // The source's position less the bytes read ahead.
    std::uint64_t do_position() override;

private:
    std::uint32_t fill(std::uint32_t n);
    void take(std::uint8_t* target, std::uint32_t count, std::uint32_t avail);

    std::vector<std::uint8_t> buffer_;
    std::uint32_t ready_ = 0;  // converted bytes at the front of buffer_
    bool ended_ = false;       // the source has ended once
    std::unique_ptr<branch_converter> converter_;
};

}  // namespace algorithm
