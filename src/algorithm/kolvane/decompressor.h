// Decoder of compression method 0: the context model driven by the range
// decoder.
//
// The compressed data starts with two parameter bytes, the memory extent
// (the model takes 2^extent bytes, 16 to 30) and the model order (2 to 16),
// and ends with an escape out of the order-0 context. Damaged data decodes
// to wrong bytes or ends early (once the input runs out every decision lands
// on an escape); it never leads the model outside its memory.
#pragma once

#include <cstdint>
#include <memory>

#include "algorithm/decoder_input.h"
#include "algorithm/kolvane/detail/model.h"
#include "algorithm/range_decoder.h"
#include "stream/buffered_stream.h"

namespace algorithm::kolvane {

class decompressor : public decoder_input {
public:
    // Reads the parameters from `source` (not owned) and prepares the model;
    // throws algorithm::exception on bad parameters.
    explicit decompressor(stream::input* source);

    // Gives the compressed bytes read ahead and not used back to the source.
    void finish() override;

    // For tests and measurements.
    const model& state() const noexcept { return *model_; }

protected:
    std::uint32_t produce(std::uint32_t count) override;

private:
    stream::buffered_input compressed_;
    std::unique_ptr<model> model_;
    range_decoder rc_;
    bool finished_ = false;
};

}  // namespace algorithm::kolvane
