// An input filter that hashes every byte passing through it, on its way to
// the reader, so the data path can compare the digest with an element's
// check run once the data is read.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "algorithm/digest.h"
#include "stream/filter.h"

namespace algorithm {

class digest_input : public stream::filter_input {
public:
    // Reads from `source` (not owned); owns `hash`, which must not be null.
    digest_input(stream::input* source, std::unique_ptr<digest> hash);

    // start() resets the digest, finish() closes it into value().
    void start() override;
    void finish() override;

    const std::vector<std::uint8_t>& value() const noexcept { return hash_->value(); }
    algorithm::digest& hash() noexcept { return *hash_; }

protected:
    std::uint32_t do_read(void* buffer, std::uint32_t count) override;
    std::int32_t do_get() override;
    // Reads through, so that skipped bytes are hashed too.
    std::uint64_t do_skip(std::uint64_t count) override;

private:
    std::unique_ptr<digest> hash_;
};

}  // namespace algorithm
