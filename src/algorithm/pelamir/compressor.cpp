/*
 * Cuts the bytes it is given into blocks and sends each to the target as a marker, a header and
 * coded values. write() fills block_ and runs code_block() whenever it is full; finish() codes the
 * remainder and puts the end byte, after which write() refuses more bytes. The extent byte goes
 * out in the constructor, ahead of every block.
 */
#include "algorithm/pelamir/compressor.h"

#include <algorithm>

#include "algorithm/exception.h"
#include "algorithm/pelamir/symbol_encoder.h"
#include "algorithm/pelamir/transform.h"
#include "stream/big_endian.h"
#include "un/cancel.h"

namespace algorithm::pelamir {

namespace {

constexpr const char* where = "algorithm::pelamir::compressor";
constexpr std::uint8_t block_marker = 0x77;
// Any byte but 0x00 and the marker ends the data.
constexpr std::uint8_t end_byte = 0xFF;

// Runs while block_size_ is initialized, so a bad extent throws before the shift and before the
// extent byte is written.
unsigned checked_extent(unsigned extent) {
    if (extent < 10 || extent > 30) throw exception("bad compression extent", where);
    return extent;
}

}  // namespace

compressor::compressor(stream::output* target, unsigned extent)
    : stream::filter_output(target), block_size_(1u << checked_extent(extent)), coder_(target) {
    next_->put(static_cast<std::uint8_t>(extent));
}

compressor::~compressor() {
    try {
        finish();
    } catch (...) {
    }
}

void compressor::write(const void* buffer, std::uint32_t count) {
    if (buffer == nullptr || count == 0) return;
    if (finished_) throw exception("compressed stream is already finished", where);
    const auto* from = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
        un::check_cancel();
        // Never 0: a block that fills up is coded and cleared in the same round.
        const std::uint32_t space = block_size_ - static_cast<std::uint32_t>(block_.size());
        const std::uint32_t k = std::min(count, space);
        if (block_.capacity() < block_.size() + k) {
            // Grow by doubling, but never past one block.
            const std::size_t want = std::max(block_.size() + k, 2 * block_.capacity());
            block_.reserve(std::min<std::size_t>(want, block_size_));
        }
        block_.insert(block_.end(), from, from + k);
        from += k;
        count -= k;
        taken_ += k;
        if (block_.size() == block_size_) code_block();
    }
}

void compressor::copy_from(stream::input& source) {
    std::vector<std::uint8_t> piece(65536);
    while (const std::uint32_t r = source.read(piece.data(), static_cast<std::uint32_t>(piece.size()))) {
        write(piece.data(), r);
    }
}

void compressor::finish() {
    if (finished_) return;
    // An empty block is not coded, since the decompressor takes length 0 as the end of the data;
    // with no input, only the extent and end bytes are written.
    if (!block_.empty()) code_block();
    finished_ = true;
    next_->put(end_byte);
}

void compressor::close() {
    finish();
    next_->close();
}

void compressor::code_block() {
    const auto n = static_cast<std::uint32_t>(block_.size());
    // last_ only grows, so it can be longer than a short final block; n bounds the steps below.
    if (last_.size() < n) last_.resize(n);
    const std::uint32_t index = sort_rotations(block_.data(), n, last_.data(), sorted_);
    const std::uint8_t largest = move_to_front_encode(last_.data(), n);
    // The values run from 0 to m + 2; m = 1 would leave 3 without a group.
    std::uint8_t span = largest > 2 ? static_cast<std::uint8_t>(largest - 2) : 0;
    // A largest value of 2 gives span 0, 3 gives 1, raised to 2, and 10 gives 8.
    if (span == 1) span = 2;

    next_->put(block_marker);
    stream::write_u32(*next_, n);
    stream::write_u32(*next_, index);
    next_->put(span);
    symbol_encoder values(coder_, span);
    values.encode(last_.data(), n);
    block_.clear();
}

}  // namespace algorithm::pelamir
