// The block-sorting decompressor (compressor type 1 of the archive format).
//
// The compressed stream is one byte `extent` (10 to 30: blocks of at most
// 2^extent bytes), then blocks, each: any number of 0x00 bytes, the marker
// 0x77, the block's length n and the primary index (4 bytes each, most
// significant first), the span m (1 byte), and the range coder's bytes for
// n values. Any other byte where a block would start, or the end of the
// input, ends the data.
//
// Each block runs the encoder's steps backwards: the three-level model gives
// the values, the move-to-front variant the last column of the sorted
// rotations, and the inverse sort the block's bytes.
//
// A block longer than 2^extent, or whose primary index is not below its
// length, raises algorithm::exception before anything is allocated for it.
// Other damage gives wrong bytes (the digests catch them), never a fault.
// Memory: about 5 bytes per block byte, plus the decoded bytes not yet read.
#pragma once

#include <cstdint>
#include <vector>

#include "algorithm/decoder_input.h"
#include "algorithm/range_decoder.h"
#include "stream/buffered_stream.h"

namespace algorithm::pelamir {

class decompressor : public decoder_input {
public:
    // Reads and checks `extent` from `source` (not owned); raises
    // algorithm::exception "bad compression extent" outside 10 to 30.
    explicit decompressor(stream::input* source);

    // Gives the compressed bytes read ahead and not used back to the source.
    void finish() override { input_.release(); }

    unsigned extent() const noexcept { return extent_; }
    std::uint64_t block_size() const noexcept { return std::uint64_t{1} << extent_; }

protected:
    // Decodes whole blocks until at least `count` bytes are out or the data
    // has ended.
    std::uint32_t produce(std::uint32_t count) override;

private:
    // Decodes one block into out_; returns its length, 0 at the end of the data.
    std::uint32_t decode_block();

    stream::buffered_input input_;
    range_decoder coder_;
    unsigned extent_ = 0;
    bool finished_ = false;
    // Reused from block to block; they only grow.
    std::vector<std::uint8_t> column_;
    std::vector<std::uint32_t> links_;
    std::uint64_t room_ = 0;  // decoded bytes the output has held at once
};

}  // namespace algorithm::pelamir
