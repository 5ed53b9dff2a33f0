#include "algorithm/pelamir/decompressor.h"

#include <algorithm>

#include "algorithm/exception.h"
#include "algorithm/pelamir/symbol_decoder.h"
#include "algorithm/pelamir/transform.h"
#include "stream/big_endian.h"
#include "un/cancel.h"

namespace algorithm::pelamir {

namespace {

constexpr const char* where = "algorithm::pelamir::decompressor";
constexpr int block_marker = 0x77;
constexpr std::uint32_t values_per_step = 1u << 18;

}  // namespace

decompressor::decompressor(stream::input* source)
    : decoder_input(source), input_(source, 65536), coder_(&input_) {
    const std::int32_t extent = input_.get();
    if (extent < 10 || extent > 30) throw exception("bad compression extent", where);
    extent_ = static_cast<unsigned>(extent);
}

std::uint32_t decompressor::produce(std::uint32_t count) {
    out_.mark = out_.position();
    while (!finished_ && out_.position() - out_.mark < count) {
        if (decode_block() == 0) finished_ = true;
    }
    return static_cast<std::uint32_t>(out_.position() - out_.mark);
}

std::uint32_t decompressor::decode_block() {
    std::int32_t byte;
    do {
        byte = input_.get();
    } while (byte == 0);
    if (byte != block_marker) return 0;

    stream::big_endian_input header(&input_);
    const std::uint32_t n = header.read_u32();
    const std::uint32_t index = header.read_u32();
    const std::uint8_t span = header.read_u8();
    if (n == 0) {
        // An empty block ends the data; its coder still starts.
        coder_.init();
        return 0;
    }
    // Damaged lengths and indexes would make the inverse sort read outside
    // the block; refuse them before anything is allocated.
    if (n > block_size()) throw exception("block is longer than the block size", where);
    if (index >= n) throw exception("primary index is outside the block", where);

    // The column grows with the values decoded, a step at a time, and
    // decoding stops once the values would come from beyond the coded bytes
    // (the few bytes of the decoder's window excepted): what the header
    // claims takes memory and time only as far as the data backs it. The
    // last step makes room for the inverse sort's work too.
    coder_.reset_past_end();
    symbol_decoder values(coder_, span);
    for (std::uint32_t done = 0; done < n;) {
        const std::uint32_t k = std::min(n - done, values_per_step);
        const std::size_t need = std::size_t{done} + k + unsort_slack;
        if (column_.size() < need) {
            if (column_.capacity() < need)
                column_.reserve(std::min(std::max(need, 2 * column_.capacity()), std::size_t{n} + unsort_slack));
            column_.resize(need);
        }
        un::check_cancel();
        values.decode_column(column_.data() + done, k);
        done += k;
        if (coder_.past_end() > range_decoder::reach) throw exception("block is longer than its coded data", where);
    }
    // Make room once for a whole block behind a portion of unread bytes, so
    // that the decoded bytes are never moved to a larger buffer (which would
    // hold them twice for a moment).
    const std::uint64_t at = out_.position();
    if (at + n + portion > room_) {
        room_ = at + n + portion;
        out_.resize(room_);
        out_.resize(at);
    }
    unsort_rotations(column_, n, index, links_, out_);
    return n;
}

}  // namespace algorithm::pelamir
