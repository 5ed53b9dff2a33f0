/*
 * Runs jobs on several threads and hands them back in the order of submission, whichever ends
 * first. The queue keeps that order: its first started_ jobs belong to workers or are done, the
 * rest wait. A job stays queued while it runs without the lock, and leaves only through take().
 */
#include "algorithm/pelamir/detail/ordered_pool.h"

#include <utility>

namespace algorithm::pelamir {

ordered_pool::ordered_pool(unsigned workers) : workers_(workers == 0 ? 1 : workers) {}

ordered_pool::~ordered_pool() { stop_threads(); }

void ordered_pool::stop_threads() noexcept {
    {
        un::hold hold(lock_);
        stop_.store(true);
    }
    ready_.notify_all();
    for (un::thread& t : threads_) t.join();
}

void ordered_pool::start() {
    if (!threads_.empty()) return;
    threads_.reserve(workers_);
    try {
        for (unsigned k = 0; k < workers_; ++k) threads_.emplace_back([this, k] { work(k); });
    } catch (...) {
        // The threads that did start are joined before they are destroyed; clearing stop_ lets a
        // later submit try again.
        stop_threads();
        threads_.clear();
        stop_.store(false);
        throw;
    }
}

void ordered_pool::submit(std::unique_ptr<pool_job> job) {
    // Every thread starts before the first job is visible, so that a
    // failure to start one leaves no job behind.
    start();
    // A job may come round again.
    job->done_ = false;
    job->error = nullptr;
    {
        un::hold hold(lock_);
        queue_.push_back(std::move(job));
    }
    ready_.notify_one();
}

std::unique_ptr<pool_job> ordered_pool::take() {
    un::hold hold(lock_);
    if (queue_.empty()) return nullptr;
    ended_.wait(hold, [this] { return queue_.front()->done_; });
    std::unique_ptr<pool_job> job = std::move(queue_.front());
    queue_.erase(queue_.begin());
    // Erasing the front shifts every index down: with three jobs and two started, started_ becomes
    // 1 and still points at the waiting one.
    --started_;
    return job;
}

void ordered_pool::work(unsigned worker) {
    un::hold hold(lock_);
    for (;;) {
        ready_.wait(hold, [this] { return stop_.load() || started_ < queue_.size(); });
        // Jobs still waiting are not run once stop_ is set.
        if (stop_.load()) return;
        pool_job* job = queue_[started_++].get();
        hold.release();
        try {
            job->run(worker);
        } catch (...) {
            // The exception travels with the job, and the worker goes on.
            job->error = std::current_exception();
        }
        hold.acquire();
        job->done_ = true;
        ended_.notify_all();
    }
}

}  // namespace algorithm::pelamir
