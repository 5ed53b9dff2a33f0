/*
 * Reads and checks the two parameter bytes, builds the model from them and starts the range
 * decoder.
 */
#include "algorithm/kolvane/decompressor.h"

#include "algorithm/exception.h"

namespace algorithm::kolvane {

namespace {

constexpr const char* where = "algorithm::kolvane::decompressor";

std::unique_ptr<model> make_model(stream::input& source) {
    // The end of the data reads as -1, which no check accepts.
    std::int32_t extent = source.get();
    // The extent comes first in the data, so the two reads must keep this order.
    std::int32_t level = source.get();
    if (extent < static_cast<std::int32_t>(model::min_extent) || extent > static_cast<std::int32_t>(model::max_extent))
        throw algorithm::exception("bad compression extent", where);
    if (level < static_cast<std::int32_t>(model::min_level) || level > static_cast<std::int32_t>(model::max_level))
        throw algorithm::exception("bad compression level", where);
    return std::make_unique<model>(static_cast<unsigned>(extent), static_cast<unsigned>(level));
}

}  // namespace

decompressor::decompressor(stream::input* source)
    : decoder_input(source), compressed_(source, 65536), model_(make_model(*source)), rc_(&compressed_) {
    // Reads the first code bytes through compressed_, so it must follow make_model(), which takes
    // the parameter bytes from the source directly.
    rc_.init();
}

void decompressor::finish() { compressed_.release(); }

}  // namespace algorithm::kolvane
