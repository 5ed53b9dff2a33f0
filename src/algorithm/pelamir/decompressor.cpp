#include "algorithm/pelamir/decompressor.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <utility>

#include "algorithm/exception.h"
#include "algorithm/pelamir/detail/ordered_pool.h"
#include "algorithm/pelamir/detail/symbol_decoder.h"
#include "algorithm/pelamir/detail/transform.h"
#include "stream/array_stream.h"
#include "stream/big_endian.h"
#include "un/cancel.h"

namespace algorithm::pelamir {

namespace {

constexpr const char* where = "algorithm::pelamir::decompressor";
constexpr int block_marker = 0x77;
constexpr std::uint32_t values_per_step = 1u << 18;
// Smaller blocks are unsorted on the reading thread: handing them over
// would cost more than it saves.
constexpr std::uint32_t hand_over_from = 1u << 16;

// Writes into a buffer known to be large enough.
class fixed_output : public stream::output {
public:
    explicit fixed_output(std::uint8_t* at) : at_(at) {}
    using stream::output::write;
    void write(const void* buffer, std::uint32_t count) override {
        if (count == 0) return;
        std::memcpy(at_ + written_, buffer, count);
        written_ += count;
    }
    void put(std::uint8_t byte) override { at_[written_++] = byte; }
    std::uint64_t position() override { return written_; }

private:
    std::uint8_t* at_;
    std::uint64_t written_ = 0;
};

// Ends a worker's block once its pool stops; nobody sees it.
struct stopped {};

// Reads a block's header and values from `in` through `coder`: its last
// column goes into `column` (its values, still to be moved to front, unless
// `to_front`); returns its length and sets `index`, 0 at the end of the data.
std::uint32_t read_values(stream::buffered_input& in, range_decoder& coder, std::uint64_t block_size,
                          std::vector<std::uint8_t>& column, std::uint32_t& index_out, bool to_front,
                          const std::atomic<bool>* stop) {
    std::int32_t byte;
    do {
        byte = in.get();
    } while (byte == 0);
    if (byte != block_marker) return 0;

    stream::big_endian_input header(&in);
    const std::uint32_t n = header.read_u32();
    const std::uint32_t index = header.read_u32();
    const std::uint8_t span = header.read_u8();
    if (n == 0) {
        // An empty block ends the data; its coder still starts.
        coder.init();
        return 0;
    }
    // Damaged lengths and indexes would make the inverse sort read outside
    // the block; refuse them before anything is allocated.
    if (n > block_size) throw exception("block is longer than the block size", where);
    if (index >= n) throw exception("primary index is outside the block", where);

    // The column grows with the values decoded, a step at a time, and
    // decoding stops once the values would come from beyond the coded bytes
    // (the few bytes of the decoder's window excepted): what the header
    // claims takes memory and time only as far as the data backs it. The
    // last step makes room for the inverse sort's work too.
    coder.reset_past_end();
    symbol_decoder values(coder, span);
    for (std::uint32_t done = 0; done < n;) {
        const std::uint32_t k = std::min(n - done, values_per_step);
        const std::size_t need = std::size_t{done} + k + unsort_slack;
        if (column.size() < need) {
            if (column.capacity() < need)
                column.reserve(std::min(std::max(need, 2 * column.capacity()), std::size_t{n} + unsort_slack));
            column.resize(need);
        }
        if (to_front) {
            values.decode_column(column.data() + done, k);
        } else {
            values.decode(column.data() + done, k);
        }
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw stopped{};
        un::check_cancel();
        done += k;
        if (coder.past_end() > range_decoder::reach) throw exception("block is longer than its coded data", where);
    }
    index_out = index;
    return n;
}

[[noreturn]] void disagrees(const char* what) { throw exception(std::string("damaged data: ") + what, where); }

}  // namespace

struct decompressor::workers {
    explicit workers(unsigned count) : links(count), pool(count) {}
    // Before the pool, which stops its threads before these go.
    std::vector<std::vector<std::uint32_t>> links;
    ordered_pool pool;
};

// A block read ahead: its last column in, its bytes out.
struct decompressor::block_job : pool_job {
    void run(unsigned worker) override {
        if (mapped) {
            try {
                decode_mapped(crew->links[worker], &crew->pool.stopping());
            } catch (const std::bad_alloc&) {
                // Handed back undone: the reader decodes it alone.
            }
            return;
        }
        // Every allocation comes before the column changes: a block whose
        // memory runs short goes back to the reader as it came.
        std::vector<std::uint32_t>& links = crew->links[worker];
        try {
            if (bytes.size() < n) bytes.resize(n);
            if (links.size() <= n) links.resize(std::size_t{n} + 1);
        } catch (const std::bad_alloc&) {
            return;
        }
        move_to_front_decode(column.data(), n, &crew->pool.stopping());
        fixed_output out(bytes.data());
        unsort_rotations(column, n, index, links, out, &crew->pool.stopping());
        unsorted = true;
    }

    // A mapped block, whole, from its coded bytes; held to its entry.
    void decode_mapped(std::vector<std::uint32_t>& links, const std::atomic<bool>* stop) {
        stream::array_input stored(coded.data(), static_cast<std::uint32_t>(coded.size()));
        stream::buffered_input in(&stored, 65536);
        range_decoder coder(&in);
        std::uint32_t at = 0;
        std::uint32_t length = 0;
        try {
            length = read_values(in, coder, block_size, column, at, true, stop);
        } catch (const exception&) {
            // Values wanted from beyond its stored bytes: the map is wrong.
            if (coder.past_end() > 0) disagrees("a block's coded bytes are not the ones its map gives");
            throw;
        }
        if (length != n) disagrees("a block's length is not the one its map gives");
        if (coder.past_end() != 0 || in.get() >= 0) disagrees("a block's coded bytes are not the ones its map gives");
        if (bytes.size() < n) bytes.resize(n);
        if (links.size() <= n) links.resize(std::size_t{n} + 1);
        fixed_output out(bytes.data());
        unsort_rotations(column, n, at, links, out, stop);
        unsorted = true;
    }

    workers* crew = nullptr;
    bool mapped = false;
    std::uint64_t block_size = 0;
    std::vector<std::uint8_t> coded;  // a mapped block's stored bytes
    std::vector<std::uint8_t> column;
    std::uint32_t n = 0;
    std::uint32_t index = 0;
    std::vector<std::uint8_t> bytes;
    bool unsorted = false;  // its bytes are out; else its column holds its values
};

decompressor::decompressor(stream::input* source, unsigned threads, memory_source memory, const block_map* map)
    : decoder_input(source), input_(source, 65536), coder_(&input_), threads_(resolve_threads(threads)), map_(map) {
    const std::int32_t extent = input_.get();
    if (extent < 10 || extent > 30) throw exception("bad compression extent", where);
    extent_ = static_cast<unsigned>(extent);
    // A mapped block holds its coded bytes too: about one byte more per byte.
    const std::uint64_t held = map_ ? block_size() + block_size() / memory_per_block_byte : block_size();
    threads_ = blocks_in_flight(threads_, held, memory ? memory() : memory_limits{});
}

// The workers go first: their jobs refer to nothing else here.
decompressor::~decompressor() { workers_.reset(); }

std::uint32_t decompressor::produce(std::uint32_t count) {
    if (map_) return produce_mapped(count);
    if (threads_ > 1) return produce_ahead(count);
    out_.mark = out_.position();
    while (!finished_ && out_.position() - out_.mark < count) {
        if (decode_block() == 0) finished_ = true;
    }
    return static_cast<std::uint32_t>(out_.position() - out_.mark);
}

// The oldest block in hand, read ahead by `read` (from a worker when
// `pooled`); null at the end of the stream. A failure, the reading's or the
// block's, is raised here, in the call that would have decoded the block.
std::unique_ptr<decompressor::block_job> decompressor::next_job(void (decompressor::*read)(), bool& pooled) {
    (this->*read)();
    if (ahead_.empty()) {
        if (read_error_) {
            failed_ = read_error_;
            std::rethrow_exception(failed_);
        }
        finished_ = true;
        return nullptr;
    }
    std::unique_ptr<block_job> job = std::move(ahead_.front());
    ahead_.erase(ahead_.begin());
    pooled = !job;
    if (pooled) job.reset(static_cast<block_job*>(workers_->pool.take().release()));
    if (job->error) {
        failed_ = job->error;
        std::rethrow_exception(failed_);
    }
    return job;
}

// The loop of produce, block for block: the same blocks reach out_ in the
// same calls, and an error stops the call in which the block that raised it
// would have been decoded.
std::uint32_t decompressor::produce_ahead(std::uint32_t count) {
    out_.mark = out_.position();
    if (failed_) std::rethrow_exception(failed_);
    bool pooled = false;
    while (!finished_ && out_.position() - out_.mark < count) {
        std::unique_ptr<block_job> job = next_job(&decompressor::read_ahead, pooled);
        if (!job) break;
        // A worker short of memory: one thread may have what several had not.
        if (pooled && !job->unsorted) go_alone();
        make_room(job->n);
        if (job->unsorted) {
            out_.write(job->bytes.data(), job->n);
        } else {
            move_to_front_decode(job->column.data(), job->n);
            unsort_rotations(job->column, job->n, job->index, links_, out_);
        }
        if (alone_) std::vector<std::uint8_t>().swap(job->bytes);
        spare_jobs_.push_back(std::move(job));
    }
    return static_cast<std::uint32_t>(out_.position() - out_.mark);
}

// Keeps a block more in hand than there are workers, so that each has the
// next block waiting while the reader takes the oldest.
void decompressor::read_ahead() {
    while (!read_done_ && ahead_.size() <= (alone_ ? 0 : threads_ - 1)) {
        std::unique_ptr<block_job> job = spare_job();
        job->unsorted = false;
        try {
            // The move to front goes with the inverse sort, off this thread,
            // whose values are the pipeline's narrowest stage.
            job->n = read_block(job->column, job->index, false);
        } catch (...) {
            read_error_ = std::current_exception();
            read_done_ = true;
            return;
        }
        if (job->n == 0) {
            read_done_ = true;
            spare_jobs_.push_back(std::move(job));
            return;
        }
        if (job->n < hand_over_from) {
            ahead_.push_back(std::move(job));
            continue;
        }
        if (!hand_over(job, threads_ - 1)) return;
    }
}

// Gives the job to the workers (`count` of them, started with the first
// job), keeping its place in ahead_; where none can start, this thread does
// the work and keeps the job itself. False when the pool refused it: the
// reading ends with that error.
bool decompressor::hand_over(std::unique_ptr<block_job>& job, unsigned count) {
    if (!workers_ && !alone_) {
        try {
            workers_ = std::make_unique<workers>(count);
            workers_->pool.start();
        } catch (...) {
            go_alone();
        }
    }
    if (alone_) {
        ahead_.push_back(std::move(job));
        return true;
    }
    try {
        job->crew = workers_.get();
        workers_->pool.submit(std::move(job));
    } catch (...) {
        read_error_ = std::current_exception();
        read_done_ = true;
        return false;
    }
    ahead_.push_back(nullptr);
    return true;
}

// The blocks in the pool come back in order, with their bytes or their
// errors, and the workers go with their memory; the spare blocks' memory
// goes too.
void decompressor::go_alone() {
    for (std::unique_ptr<block_job>& job : ahead_) {
        if (!job) job.reset(static_cast<block_job*>(workers_->pool.take().release()));
    }
    workers_.reset();
    spare_jobs_.clear();
    alone_ = true;
}

std::unique_ptr<decompressor::block_job> decompressor::spare_job() {
    if (spare_jobs_.empty()) return std::make_unique<block_job>();
    std::unique_ptr<block_job> job = std::move(spare_jobs_.back());
    spare_jobs_.pop_back();
    return job;
}

void decompressor::make_room(std::uint32_t n) {
    // Make room once for a whole block behind a portion of unread bytes, so
    // that the decoded bytes are never moved to a larger buffer (which would
    // hold them twice for a moment).
    const std::uint64_t at = out_.position();
    if (at + n + portion > room_) {
        room_ = at + n + portion;
        out_.resize(room_);
        out_.resize(at);
    }
}

std::uint32_t decompressor::decode_block() {
    std::uint32_t index = 0;
    const std::uint32_t n = read_block(column_, index, true);
    if (n == 0) return 0;
    make_room(n);
    unsort_rotations(column_, n, index, links_, out_);
    return n;
}

std::uint32_t decompressor::read_block(std::vector<std::uint8_t>& column, std::uint32_t& index_out, bool to_front) {
    return read_values(input_, coder_, block_size(), column, index_out, to_front, nullptr);
}

// As produce_ahead, block for block, for a mapped stream: every thread count
// gives the same bytes and raises the same errors at the same blocks.
std::uint32_t decompressor::produce_mapped(std::uint32_t count) {
    out_.mark = out_.position();
    if (failed_) std::rethrow_exception(failed_);
    bool pooled = false;
    while (!finished_ && out_.position() - out_.mark < count) {
        std::unique_ptr<block_job> job = next_job(&decompressor::read_mapped, pooled);
        if (!job) break;
        if (!job->unsorted) {
            if (pooled) go_alone();
            try {
                job->decode_mapped(links_, nullptr);
            } catch (...) {
                failed_ = std::current_exception();
                throw;
            }
        }
        make_room(job->n);
        out_.write(job->bytes.data(), job->n);
        if (alone_ || threads_ == 1) {
            std::vector<std::uint8_t>().swap(job->coded);
            if (alone_) std::vector<std::uint8_t>().swap(job->bytes);
        }
        spare_jobs_.push_back(std::move(job));
    }
    return static_cast<std::uint32_t>(out_.position() - out_.mark);
}

// Cuts the next blocks off the stream by their stored lengths, keeping a
// block more in hand than there are workers. Cutting takes this thread
// next to nothing, so every thread is a worker: with threads_ - 1 of them,
// two threads decoded no faster than one.
void decompressor::read_mapped() {
    const bool pool = threads_ > 1 && !alone_;
    while (!read_done_ && ahead_.size() <= (pool ? threads_ : 0)) {
        if (next_mapped_ == map_->size()) {
            try {
                check_mapped_end();
            } catch (...) {
                read_error_ = std::current_exception();
            }
            read_done_ = true;
            return;
        }
        const mapped_block entry = (*map_)[next_mapped_++];
        std::unique_ptr<block_job> job = spare_job();
        job->unsorted = false;
        job->mapped = true;
        job->block_size = block_size();
        job->n = entry.length;
        try {
            // No block codes to more than twice its length: a larger entry
            // is damage, refused before its bytes are held.
            if (entry.length == 0 || entry.length > block_size() || entry.stored > 2 * std::uint64_t{entry.length} + 64)
                disagrees("the block map does not fit the stream");
            // Held as far as the stream backs it.
            job->coded.clear();
            for (std::uint64_t got = 0; got < entry.stored;) {
                const auto k = static_cast<std::uint32_t>(std::min<std::uint64_t>(entry.stored - got, 1u << 20));
                job->coded.resize(static_cast<std::size_t>(got) + k);
                const std::uint32_t r = input_.read(job->coded.data() + got, k);
                if (r == 0) disagrees("the stream ends inside a mapped block");
                got += r;
            }
        } catch (...) {
            read_error_ = std::current_exception();
            read_done_ = true;
            spare_jobs_.push_back(std::move(job));
            return;
        }
        if (!pool) {
            ahead_.push_back(std::move(job));
            continue;
        }
        if (!hand_over(job, threads_)) return;
    }
}

void decompressor::check_mapped_end() {
    std::int32_t byte;
    do {
        byte = input_.get();
    } while (byte == 0);
    if (byte == block_marker) disagrees("the stream holds more blocks than its map");
}

}  // namespace algorithm::pelamir
