// An output filter that hashes every byte written through it before passing
// it on unchanged: the writer's side of a digest input, so the value stored
// in an element's check run is computed over exactly what is written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "algorithm/digest.h"
#include "stream/filter.h"

namespace algorithm {

class digest_output : public stream::filter_output {
public:
    // Writes to `target` (not owned); owns `hash`, which must not be null.
    digest_output(stream::output* target, std::unique_ptr<digest> hash);

    // start() resets the digest, finish() closes it into value(); neither is
    // passed to the target.
    void start() override;
    void finish() override;

    void write(const std::string& bytes) override;
    void write(const void* buffer, std::uint32_t count) override;
    void put(std::uint8_t byte) override;
    void fill(std::uint64_t count, std::uint8_t byte) override;
    void copy_from(stream::input& source) override;
    // Growth is written as zero bytes through this stream, so it is hashed.
    void resize(std::uint64_t size) override;

    const std::vector<std::uint8_t>& value() const noexcept { return hash_->value(); }
    algorithm::digest& hash() noexcept { return *hash_; }

private:
    std::unique_ptr<digest> hash_;
};

}  // namespace algorithm
