// Worker threads that run jobs in any order and hand them back in the order
// in which they were submitted: both halves of the block-sorting codec cut
// their work into independent blocks whose results must stay in sequence.
//
// One thread (the owner's) submits and takes; the workers only run jobs.
// A job that raises keeps the exception, which take() hands back with the
// job so that the owner rethrows it on its own thread. The threads start
// with the first job. Destruction raises the stop flag, drops the jobs not
// started and waits for the running ones: a long job polls stopping() and
// returns early.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <vector>

#include "un/thread.h"

namespace algorithm::pelamir {

class pool_job {
public:
    virtual ~pool_job() = default;
    // Runs on worker `worker` (0 to workers - 1), never on two at once.
    virtual void run(unsigned worker) = 0;

    // What run() raised, if anything.
    std::exception_ptr error;

private:
    friend class ordered_pool;
    bool done_ = false;
};

class ordered_pool {
public:
    explicit ordered_pool(unsigned workers);
    ~ordered_pool();
    ordered_pool(const ordered_pool&) = delete;
    ordered_pool& operator=(const ordered_pool&) = delete;

    // Starts the workers, unless they run already; where one cannot start
    // it raises un::exception "cannot start a worker thread" (or
    // std::bad_alloc) with none left running.
    void start();
    // A job taken back may be submitted again. The first submit starts the
    // workers; where they cannot start it raises as start() does, with the
    // job dropped.
    void submit(std::unique_ptr<pool_job> job);
    // Jobs submitted and not yet taken.
    std::size_t pending() const noexcept { return queue_.size(); }
    // Waits for the oldest job to end and hands it back; null when none is
    // pending. Its error is the caller's to raise.
    std::unique_ptr<pool_job> take();

    unsigned workers() const noexcept { return workers_; }
    // Raised once the pool is being destroyed.
    const std::atomic<bool>& stopping() const noexcept { return stop_; }

private:
    void work(unsigned worker);
    // Raises the stop flag and joins every thread started.
    void stop_threads() noexcept;

    unsigned workers_;
    un::lock lock_;
    un::condition ready_;  // a job was submitted, or stop
    un::condition ended_;  // a job ended
    // Oldest first; its owners keep it to a few jobs, so taking from the
    // front of a vector costs less code than a deque and no more time.
    std::vector<std::unique_ptr<pool_job>> queue_;
    std::size_t started_ = 0;  // jobs at the front of queue_ taken by a worker
    std::atomic<bool> stop_{false};
    std::vector<un::thread> threads_;
};

}  // namespace algorithm::pelamir
