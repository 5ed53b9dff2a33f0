/*
 * Writes a compressed stream: two header bytes, then the input coded symbol by symbol through one
 * model and one range encoder, then an end mark. Writing is refused once finish() has run, and
 * only finish() completes the stream.
 */
#include "algorithm/kolvane/compressor.h"

#include "algorithm/exception.h"
#include "un/cancel.h"

namespace algorithm::kolvane {

namespace {

constexpr const char* where = "algorithm::kolvane::compressor";

std::unique_ptr<model> make_model(unsigned level, unsigned extent) {
    if (extent < model::min_extent || extent > model::max_extent)
        throw algorithm::exception("bad compression extent", where);
    if (level < model::min_level || level > model::max_level)
        throw algorithm::exception("bad compression level", where);
    return std::make_unique<model>(extent, level);
}

}  // namespace

compressor::compressor(stream::output* target, unsigned level, unsigned extent)
    : stream::filter<stream::output>(target), model_(make_model(level, extent)), rc_(target) {
    // Bad arguments have already thrown in the initializer list, so they leave no header behind.
    target->put(static_cast<std::uint8_t>(extent));
    target->put(static_cast<std::uint8_t>(level));
}

void compressor::put(std::uint8_t byte) {
    if (finished_) throw algorithm::exception("cannot write after the end of the compressed stream", where);
    take(byte);
}

void compressor::write(const void* buffer, std::uint32_t count) {
    // An empty write returns before the finished check, so it is accepted even after finish().
    if (buffer == nullptr || count == 0) return;
    if (finished_) throw algorithm::exception("cannot write after the end of the compressed stream", where);
    un::check_cancel();
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    for (std::uint32_t i = 0; i < count; ++i) take(bytes[i]);
}

void compressor::flush() { rc_.drain(); }

void compressor::finish() {
    if (finished_) return;
    // Set first, so a call after a failed finish cannot code a second end.
    finished_ = true;
    // No byte equals -1, so the model escapes through every context until no suffix is left.
    model_->encode(rc_, -1);
    rc_.flush();
}

}  // namespace algorithm::kolvane
