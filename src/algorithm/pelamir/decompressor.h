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
//
// With `threads` above 1 the blocks go through a pipeline: the reading
// thread (the one that calls read()) decodes the values of the blocks ahead
// while threads - 1 workers run the inverse sort of the ones before; only
// the reading thread touches the source. A reader sees the same bytes, and
// the same errors at the same points, as with one thread: an error found
// ahead is raised when the reader reaches it, and again by every later
// read. Ahead means at most `threads` blocks, so the compressed source may
// stand up to that many blocks further on when a reader stops early (read
// to the end, it stands where it would). Memory: about 6 bytes per block
// byte per thread (links, column and decoded bytes), so the threads are
// lowered, from the block size in the header before any block is read, to
// what the memory_limits of its memory_source hold (blocks_in_flight); threads()
// gives the count that came of it. A worker that runs out of memory, or
// cannot start, hands its work back: that block and the rest of the stream
// are decoded on the reading thread alone, with the workers' memory given
// back first, and only when that fails too does std::bad_alloc come. Destruction, at any
// point, stops the workers within a moment: a block being unsorted is
// dropped. Blocks under 64 KiB are unsorted on the reading thread, so a
// stream of small blocks starts no thread.
//
// Given a map of the stream's blocks (block_map.h), the reading thread only
// cuts the stream into its blocks by their stored lengths, and each block is
// decoded whole (values, move to front, inverse sort) on a worker, up to
// `threads` at once within the memory as above (a block's coded bytes count
// too); with one thread, on the reading thread. Either way every block is
// held to its entry: it must take exactly its stored bytes and decode to
// its length, and the stream must end after the last entry. A map that
// disagrees raises algorithm::exception "damaged data: ..." when the reader
// reaches the block; the bytes given before are the stream's own.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "algorithm/decoder_input.h"
#include "algorithm/pelamir/block_map.h"
#include "algorithm/pelamir/threads.h"
#include "algorithm/range_decoder.h"
#include "stream/buffered_stream.h"

namespace algorithm::pelamir {

class decompressor : public decoder_input {
public:
    // Reads and checks `extent` from `source` (not owned); raises
    // algorithm::exception "bad compression extent" outside 10 to 30.
    // `threads` 0 means one per processor; fewer run where the memory that
    // `memory` reports (asked here; null: no bound) would not hold their
    // blocks.
    // `map`, when given, must outlive the decompressor.
    explicit decompressor(stream::input* source, unsigned threads = 1, memory_source memory = nullptr,
                          const block_map* map = nullptr);
    ~decompressor() override;

    // Gives the compressed bytes read ahead and not used back to the source.
    void finish() override { input_.release(); }

    unsigned extent() const noexcept { return extent_; }
    std::uint64_t block_size() const noexcept { return std::uint64_t{1} << extent_; }
    unsigned threads() const noexcept { return threads_; }

protected:
    // Decodes whole blocks until at least `count` bytes are out or the data
    // has ended.
    std::uint32_t produce(std::uint32_t count) override;

private:
    struct block_job;
    struct workers;

    // Decodes one block into out_; returns its length, 0 at the end of the data.
    std::uint32_t decode_block();
    // Reads the next block's header and values: its last column goes into
    // `column` (its values, still to be moved to front, unless `to_front`);
    // returns its length and sets `index`, 0 at the end of the data.
    std::uint32_t read_block(std::vector<std::uint8_t>& column, std::uint32_t& index, bool to_front);
    // Makes room in out_ for n more bytes, once per size of block.
    void make_room(std::uint32_t n);

    // The pipeline (threads_ above 1).
    std::unique_ptr<block_job> next_job(void (decompressor::*read)(), bool& pooled);
    bool hand_over(std::unique_ptr<block_job>& job, unsigned count);
    std::uint32_t produce_ahead(std::uint32_t count);
    void read_ahead();
    // On from here with no workers: where they ran out of memory or could
    // not start.
    void go_alone();
    std::unique_ptr<block_job> spare_job();

    // The mapped path.
    std::uint32_t produce_mapped(std::uint32_t count);
    void read_mapped();
    void check_mapped_end();

    stream::buffered_input input_;
    range_decoder coder_;
    unsigned extent_ = 0;
    unsigned threads_ = 1;
    bool finished_ = false;
    // Reused from block to block; they only grow.
    std::vector<std::uint8_t> column_;
    std::vector<std::uint32_t> links_;
    std::uint64_t room_ = 0;  // decoded bytes the output has held at once

    // Blocks read ahead, oldest first: null for one in the pool (the next
    // that take() gives), else one to unsort here. After them: the end of
    // the data, once read_done_, or the error read_error_. At most a block
    // more than there are workers, so a vector serves as the queue.
    std::vector<std::unique_ptr<block_job>> ahead_;
    bool read_done_ = false;
    bool alone_ = false;
    std::exception_ptr read_error_;
    std::exception_ptr failed_;  // raised, and raised again on every call
    std::vector<std::unique_ptr<block_job>> spare_jobs_;
    std::unique_ptr<workers> workers_;
    const block_map* map_ = nullptr;
    std::size_t next_mapped_ = 0;  // the map's entry to cut next
};

}  // namespace algorithm::pelamir
