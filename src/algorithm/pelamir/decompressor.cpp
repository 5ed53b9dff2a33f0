#include "algorithm/pelamir/decompressor.h"

#include "algorithm/exception.h"
#include "algorithm/pelamir/symbol_decoder.h"
#include "algorithm/pelamir/transform.h"
#include "stream/big_endian.h"

namespace algorithm::pelamir {

namespace {

constexpr const char* where = "algorithm::pelamir::decompressor";
constexpr int block_marker = 0x77;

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

    // Room for the inverse sort's work too, so that the vector is sized once.
    if (coded_.size() < std::size_t{n} + unsort_slack) coded_.resize(std::size_t{n} + unsort_slack);
    {
        symbol_decoder values(coder_, span);
        values.decode_column(coded_.data(), n);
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
    unsort_rotations(coded_, n, index, links_, out_);
    return n;
}

}  // namespace algorithm::pelamir
