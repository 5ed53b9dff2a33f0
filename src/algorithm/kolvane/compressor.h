// Encoder of compression method 0: an output filter that compresses what is
// written to it into its target.
//
// The constructor writes the two parameter bytes (extent, then level);
// every byte written is coded at once with the same model that the
// decompressor runs; finish() codes the end (the escape out of the order-0
// context) and writes the last bytes. The stream is complete only after
// finish(); destroying the compressor without it leaves the target
// unterminated (nothing more is written).
//
//   algorithm::kolvane::compressor packer(&file, level, extent);
//   packer.write(data, size);   // any number of writes
//   packer.finish();
#pragma once

#include <cstdint>
#include <memory>

#include "algorithm/kolvane/detail/model.h"
#include "algorithm/kolvane/detail/model_encoder.h"
#include "algorithm/detail/range_encoder.h"
#include "stream/filter.h"

namespace algorithm::kolvane {

class compressor : public stream::filter<stream::output>, public virtual stream::output {
public:
    // Order `level` (2 to 16), memory 2^extent bytes (16 to 30); throws
    // algorithm::exception on a bad parameter, the extent checked first.
    compressor(stream::output* target, unsigned level, unsigned extent);

    using stream::output::write;
    void write(const void* buffer, std::uint32_t count) override;
    void put(std::uint8_t byte) override;
    // Bytes taken so far (uncompressed).
    std::uint64_t position() override { return taken_; }
    // Hands the compressed bytes completed so far to the target.
    void flush() override;
    // Ends the compressed stream; later calls do nothing.
    void finish() override;

    // Compressed bytes produced so far, the parameter bytes included.
    std::uint64_t compressed_size() const noexcept { return 2 + rc_.written(); }
    const model& state() const noexcept { return *model_; }

private:
    void take(std::uint8_t byte) {
        model_->encode(rc_, byte);
        ++taken_;
    }

    std::unique_ptr<model> model_;
    range_encoder rc_;
    std::uint64_t taken_ = 0;
    bool finished_ = false;
};

}  // namespace algorithm::kolvane
