// The decoding loop, apart from the decompressor's set-up in
// decompressor.cpp: this file keeps the build's optimisation, that one is
// built for size (see src/CMakeLists.txt).
#include "algorithm/kolvane/decompressor.h"

#include "algorithm/exception.h"
#include "un/cancel.h"

namespace algorithm::kolvane {

namespace {
constexpr const char* where = "algorithm::kolvane::decompressor";
}  // namespace

std::uint32_t decompressor::produce(std::uint32_t count) {
    if (finished_) return 0;
    out_.mark = out_.position();
    // Decoded bytes gather here and reach out_ in blocks.
    std::uint8_t block[4096];
    std::uint32_t made = 0;
    std::uint32_t n = 0;
    model& m = *model_;
    while (made + n < count) {
        int symbol = m.decode(rc_);
        if (symbol < 0) {
            finished_ = true;
            break;
        }
        // A damaged stream would go on deciding from the constant code once
        // the input has ended: its output is bounded by the bytes it holds.
        if (rc_.past_end() > range_decoder::reach)
            throw exception("compressed data ends before its end mark", where);
        block[n++] = static_cast<std::uint8_t>(symbol);
        if (n == sizeof block) {
            // A few bytes of input can stand for gigabytes of output.
            un::check_cancel();
            out_.write(block, n);
            made += n;
            n = 0;
        }
    }
    out_.write(block, n);
    out_.flush();
    return static_cast<std::uint32_t>(out_.position() - out_.mark);
}

}  // namespace algorithm::kolvane
