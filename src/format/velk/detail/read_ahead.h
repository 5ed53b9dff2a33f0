// Blocks read ahead of the walk and decoded on workers.
//
// The walk reads a block's stored bytes (its data and check runs) into
// memory, hands them to a worker that decodes them into memory, and goes on
// reading elements; what the block does to the target waits until the walk
// has done everything before it. A worker never talks to the client or the
// target: a block whose decoding failed there is decoded again from its
// stored bytes on the walking thread, as one thread decodes it, so that its
// questions, its partial files and its error are exactly those of one
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "algorithm/pelamir/block_map.h"
#include "format/velk/decoding.h"
#include "format/velk/element_header.h"
#include "stream/input.h"
#include "un/thread.h"

namespace format::velk {

// An element's stored data and check runs, read ahead.
struct stored_runs {
    std::vector<std::uint8_t> bytes;
    std::uint64_t start = 0;  // archive stream position of bytes[0]
    // Every byte of both runs is here (or the source ended inside them);
    // false: bytes is where the capture stopped, the rest is still in the
    // source.
    bool complete = false;
};

// Reads both runs from `source`, exactly the bytes a chunked input would
// take of them, into `runs`. Stops early (complete false) once more than
// `limit` bytes would be held, at a chunk length that does not fit 32 bits
// (where stepping over and decoding disagree about the length), and where
// a chunk length cannot be read: those are left to the walking thread.
void capture_runs(stream::input& source, stored_runs& runs, std::uint64_t limit);

// The stored bytes as a stream again, at their archive positions, then
// `rest` (the source they came from) when the capture stopped early.
class captured_input : public stream::input {
public:
    captured_input(const stored_runs& runs, stream::input* rest) : runs_(runs), rest_(rest) {}

    // When set, a read raises `stopped` once `stop` is set, and `consumed`
    // counts the bytes delivered (a worker's progress).
    struct watch {
        const std::atomic<bool>* stop = nullptr;
        std::atomic<std::uint64_t>* consumed = nullptr;
        void (*moved)(void* context) = nullptr;  // after each progress step
        void* context = nullptr;
    };
    struct stopped {};
    void watch_with(const watch& w) noexcept { watch_ = w; }

protected:
    std::uint32_t do_read(void* buffer, std::uint32_t count) override;
    std::int32_t do_get() override;
    std::uint64_t do_skip(std::uint64_t count) override;
    std::uint64_t do_position() override { return runs_.start + at_; }

private:
    void delivered(std::uint64_t count);

    const stored_runs& runs_;
    stream::input* rest_;
    std::uint64_t at_ = 0;
    watch watch_;
};

// One block's decoding on a worker: from its stored runs into memory.
struct block_job {
    stored_runs runs;
    algorithm_list algorithms;
    std::string passphrase;
    ::algorithm::pelamir::block_map map;  // empty when the block has none
    std::uint64_t size = 0;  // the bytes its pieces take; more fails the job

    // Results, the walking thread's to read once done().
    std::vector<std::uint8_t> decoded;
    std::exception_ptr error;
    std::atomic<std::uint64_t> consumed{0};  // stored bytes taken so far

    bool done() const noexcept { return done_.load(std::memory_order_acquire); }

private:
    friend class block_decoders;
    std::atomic<bool> done_{false};
};

// Workers that decode block jobs, oldest first. Only the walking thread
// submits and waits. Destruction stops the jobs that run (they raise at
// their next read) and joins every worker: none outlives its owner.
class block_decoders {
public:
    // `decoding` is how each worker's decoders run (one thread each).
    block_decoders(unsigned workers, const decoding_options& decoding);
    ~block_decoders();
    block_decoders(const block_decoders&) = delete;
    block_decoders& operator=(const block_decoders&) = delete;

    // Starts the workers with the first job; where one cannot start it
    // raises with none left running.
    void submit(std::shared_ptr<block_job> job);
    // Waits until `job` is done or has taken more of its stored bytes than
    // `seen`, which it then updates; returns done().
    bool wait(block_job& job, std::uint64_t& seen);

    unsigned workers() const noexcept { return workers_; }

private:
    void work() noexcept;
    void run(block_job& job) noexcept;
    static void moved(void* self) noexcept;

    unsigned workers_;
    decoding_options decoding_;
    un::lock lock_;
    un::condition ready_;    // a job was submitted, or stop
    un::condition changed_;  // a job moved on or ended
    std::vector<std::shared_ptr<block_job>> queue_;  // not started yet, oldest first
    std::size_t next_ = 0;                           // the first of queue_ not taken
    std::atomic<bool> stop_{false};
    std::vector<un::thread> threads_;
};

}  // namespace format::velk
