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
//
// With `threads` above 1, full blocks are sorted and coded on that many
// worker threads and written to the target in order, by the thread that
// calls write() and finish(); the target sees only that thread. The bytes
// are the same for every thread count: each block starts its own coder and
// model. At most `threads` blocks are handed out at once (write() waits for
// the oldest and writes it before handing out another), so memory is about
// 7 bytes per block byte per thread (the block, its coded bytes, and the
// worker's last column and suffix array), plus the block being filled:
// 4 MiB blocks take about 28 MiB per thread. An error on a worker (out of
// memory) is raised by the write() or finish() that reaches its block, and
// again by every later call: the stream is never ended without the block.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "algorithm/pelamir/block_map.h"
#include "algorithm/pelamir/threads.h"
#include "algorithm/detail/range_encoder.h"
#include "stream/filter.h"

namespace algorithm::pelamir {

class compressor : public stream::filter_output {
public:
    // Writes the extent byte to `target` (not owned) at once; raises
    // algorithm::exception "bad compression extent" outside 10 to 30.
    // `threads` 0 means one per processor.
    compressor(stream::output* target, unsigned extent, unsigned threads = 1);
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

    unsigned threads() const noexcept { return threads_; }
    // The blocks written to the target so far, in order.
    const block_map& blocks() const noexcept { return blocks_; }
    // Writes every block handed out to a worker (not the one being filled).
    void drain();

private:
    struct block_job;
    struct workers;

    void code_block();
    // Hands block_ to a worker, first writing the oldest block once
    // `threads_` are out.
    void hand_out();
    // Writes the oldest block handed out; raises its error.
    void write_oldest();

    std::uint32_t block_size_;
    unsigned threads_;
    std::uint64_t taken_ = 0;
    bool finished_ = false;
    range_encoder coder_;
    std::vector<std::uint8_t> block_;
    std::vector<std::uint8_t> last_;
    std::vector<std::int32_t> sorted_;
    // With threads_ above 1: the workers, and the jobs that wait for reuse.
    std::unique_ptr<workers> workers_;
    std::vector<std::unique_ptr<block_job>> spare_jobs_;
    std::exception_ptr failed_;
    block_map blocks_;
};

}  // namespace algorithm::pelamir
