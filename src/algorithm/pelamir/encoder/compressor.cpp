#include "algorithm/pelamir/compressor.h"

#include <algorithm>
#include <utility>

#include "algorithm/exception.h"
#include "algorithm/pelamir/detail/ordered_pool.h"
#include "algorithm/pelamir/detail/symbol_encoder.h"
#include "algorithm/pelamir/detail/transform.h"
#include "stream/big_endian.h"
#include "stream/vector_output.h"
#include "un/cancel.h"

namespace algorithm::pelamir {

namespace {

constexpr const char* where = "algorithm::pelamir::compressor";
constexpr std::uint8_t block_marker = 0x77;
// Any byte but 0x00 and the marker ends the data.
constexpr std::uint8_t end_byte = 0xFF;
// Marker, length, primary index and span.
constexpr std::uint64_t header_size = 10;

unsigned checked_extent(unsigned extent) {
    if (extent < 10 || extent > 30) throw exception("bad compression extent", where);
    return extent;
}

// Sorts, moves to front and codes block[0..n) (left rotated), header first,
// to `out` through `coder`, whose target it must be. The one coding path of
// every thread count.
void code(std::uint8_t* block, std::uint32_t n, std::vector<std::uint8_t>& last, std::vector<std::int32_t>& sorted,
          stream::output& out, range_encoder& coder) {
    if (last.size() < n) last.resize(n);
    const std::uint32_t index = sort_rotations(block, n, last.data(), sorted);
    const std::uint8_t largest = move_to_front_encode(last.data(), n);
    // The values run from 0 to m + 2; m = 1 would leave 3 without a group.
    std::uint8_t span = largest > 2 ? static_cast<std::uint8_t>(largest - 2) : 0;
    if (span == 1) span = 2;

    out.put(block_marker);
    stream::write_u32(out, n);
    stream::write_u32(out, index);
    out.put(span);
    symbol_encoder values(coder, span);
    values.encode(last.data(), n);
}

}  // namespace

// What one worker keeps from block to block.
struct worker_space {
    std::vector<std::uint8_t> last;
    std::vector<std::int32_t> sorted;
};

struct compressor::workers {
    explicit workers(unsigned count) : spaces(count), pool(count) {}
    // Before the pool, which stops its threads before these go.
    std::vector<worker_space> spaces;
    ordered_pool pool;
};

// One block on its way: its bytes in, its coded bytes (header included) out.
struct compressor::block_job : pool_job {
    void run(unsigned worker) override {
        coded.clear();
        stream::vector_output out(coded);
        range_encoder coder(&out);
        worker_space& space = (*spaces)[worker];
        code(block.data(), static_cast<std::uint32_t>(block.size()), space.last, space.sorted, out, coder);
    }

    std::vector<worker_space>* spaces = nullptr;
    std::vector<std::uint8_t> block;
    std::vector<std::uint8_t> coded;
};

compressor::compressor(stream::output* target, unsigned extent, unsigned threads)
    : stream::filter_output(target),
      block_size_(1u << checked_extent(extent)),
      threads_(resolve_threads(threads)),
      coder_(target) {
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
    if (failed_) std::rethrow_exception(failed_);
    const auto* from = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
        un::check_cancel();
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
    if (failed_) std::rethrow_exception(failed_);
    if (!block_.empty()) code_block();
    drain();
    finished_ = true;
    next_->put(end_byte);
}

void compressor::drain() {
    while (workers_ && workers_->pool.pending() > 0) write_oldest();
}

void compressor::close() {
    finish();
    next_->close();
}

void compressor::code_block() {
    if (threads_ > 1) {
        hand_out();
        return;
    }
    const std::uint64_t before = coder_.written();
    code(block_.data(), static_cast<std::uint32_t>(block_.size()), last_, sorted_, *next_, coder_);
    blocks_.push_back({header_size + coder_.written() - before, static_cast<std::uint32_t>(block_.size())});
    block_.clear();
}

void compressor::hand_out() {
    if (!workers_) workers_ = std::make_unique<workers>(threads_);
    while (workers_->pool.pending() >= threads_) write_oldest();
    std::unique_ptr<block_job> job;
    if (spare_jobs_.empty()) {
        job = std::make_unique<block_job>();
        job->spaces = &workers_->spaces;
    } else {
        job = std::move(spare_jobs_.back());
        spare_jobs_.pop_back();
    }
    // The job's old buffer, already a block long, becomes the next block_.
    std::swap(job->block, block_);
    block_.clear();
    try {
        workers_->pool.submit(std::move(job));
    } catch (...) {
        // The block went with the job: the stream cannot be whole any more.
        failed_ = std::current_exception();
        throw;
    }
}

void compressor::write_oldest() {
    std::unique_ptr<pool_job> done = workers_->pool.take();
    if (done->error) {
        failed_ = done->error;
        std::rethrow_exception(failed_);
    }
    std::unique_ptr<block_job> job(static_cast<block_job*>(done.release()));
    next_->write(job->coded.data(), static_cast<std::uint32_t>(job->coded.size()));
    blocks_.push_back({job->coded.size(), static_cast<std::uint32_t>(job->block.size())});
    spare_jobs_.push_back(std::move(job));
}

}  // namespace algorithm::pelamir
