// An output filter that hashes every byte written through it before passing
// it on unchanged: the writer's side of a digest input, so the value stored
// in an element's check run is computed over exactly what is written.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "algorithm/digest.h"
#include "algorithm/detail/byte_filter_output.h"

namespace algorithm {

class digest_output : public byte_filter_output {
public:
    // Writes to `target` (not owned); owns `hash`, which must not be null.
    digest_output(stream::output* target, std::unique_ptr<digest> hash);

    // start() resets the digest, finish() closes it into value(); neither is
    // passed to the target.
    void start() override;
    void finish() override;

    const std::vector<std::uint8_t>& value() const noexcept { return hash_->value(); }
    algorithm::digest& hash() noexcept { return *hash_; }

protected:
    void pass(const std::uint8_t* data, std::uint32_t count) override;

private:
    std::unique_ptr<digest> hash_;
};

}  // namespace algorithm
