// The block-sorting compressor: writes what algorithm::pelamir::decompressor
// reads.
//
// An output filter: bytes written to it are cut into blocks of at most
// 2^extent bytes, and each full block is sorted, moved to front, coded and
// written to the target. finish() codes the last block and ends the
// compressed stream with an end byte, so that a reader stops right after it
// even when more data follows on the same stream. Destroying an unfinished
// compressor finishes it (and swallows any error: call finish() to see them).
//
// position() and size() count the uncompressed bytes taken. Memory: about 6
// bytes per block byte while a block is coded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "algorithm/range_encoder.h"
#include "stream/filter.h"

namespace algorithm::pelamir {

class compressor : public stream::filter_output {
public:
    // Writes the extent byte to `target` (not owned) at once; raises
    // algorithm::exception "bad compression extent" outside 10 to 30.
    compressor(stream::output* target, unsigned extent);
    ~compressor() override;
    compressor(const compressor&) = delete;
    compressor& operator=(const compressor&) = delete;

    // Codes what is left and writes the end byte; later calls do nothing.
    void finish() override;

    void write(const std::string& bytes) override { output::write(bytes); }
    void write(const void* buffer, std::uint32_t count) override;
    void put(std::uint8_t byte) override { write(&byte, 1); }
    void fill(std::uint64_t count, std::uint8_t byte) override { output::fill(count, byte); }
    void copy_from(stream::input& source) override;
    std::uint64_t position() override { return taken_; }
    std::uint64_t size() override { return taken_; }
    // Grows with zero bytes; refuses to shrink.
    void resize(std::uint64_t size) override { output::resize(size); }
    // Finishes, then closes the target.
    void close() override;

private:
    void code_block();

    std::uint32_t block_size_;
    std::uint64_t taken_ = 0;
    bool finished_ = false;
    range_encoder coder_;
    std::vector<std::uint8_t> block_;
    std::vector<std::uint8_t> last_;
    std::vector<std::int32_t> sorted_;
};

}  // namespace algorithm::pelamir
