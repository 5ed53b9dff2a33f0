#include "format/velk/detail/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "format/exception.h"
#include "format/velk/constants.h"
#include "format/velk/detail/bounded_output.h"
#include "format/velk/detail/reader_plumbing.h"
#include "stream/binary_input.h"
#include "stream/filter.h"

namespace format::velk {

namespace {

// Keeps every byte taken through it.
class recording_input : public stream::filter_input {
public:
    recording_input(stream::input* source, std::vector<std::uint8_t>& into) : filter_input(source), into_(into) {}

protected:
    std::int32_t do_get() override {
        const std::int32_t c = next_->get();
        if (c >= 0) into_.push_back(static_cast<std::uint8_t>(c));
        return c;
    }
    std::uint32_t do_read(void* buffer, std::uint32_t count) override {
        const std::uint32_t got = next_->read(buffer, count);
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        into_.insert(into_.end(), bytes, bytes + got);
        return got;
    }

private:
    std::vector<std::uint8_t>& into_;
};

}  // namespace

void capture_runs(stream::input& source, stored_runs& runs, std::uint64_t limit) {
    runs.start = source.position();
    runs.complete = false;
    std::vector<std::uint8_t>& bytes = runs.bytes;
    recording_input recorder(&source, bytes);
    for (int run = 0; run < 2; ++run) {
        for (;;) {
            std::uint64_t n = 0;
            try {
                stream::binary_input bits(&recorder);
                n = read_integer(bits);
                bits.align();
            } catch (...) {
                return;  // the walking thread meets it again, in its place
            }
            if (n > std::numeric_limits<std::uint32_t>::max()) return;
            if (n == 0) break;
            if (n > limit || bytes.size() > limit - n) return;
            const std::size_t at = bytes.size();
            bytes.resize(at + static_cast<std::size_t>(n));
            const std::uint32_t got = stream::read_fully(source, bytes.data() + at, static_cast<std::uint32_t>(n));
            bytes.resize(at + got);
            if (got < n) {
                // The source ended inside a chunk: nothing more follows.
                runs.complete = true;
                return;
            }
        }
    }
    runs.complete = true;
}

void captured_input::delivered(std::uint64_t count) {
    at_ += count;
    if (watch_.consumed == nullptr) return;
    const std::uint64_t before = watch_.consumed->fetch_add(count, std::memory_order_relaxed);
    if ((before + count) / progress_step != before / progress_step && watch_.moved != nullptr)
        watch_.moved(watch_.context);
}

std::uint32_t captured_input::do_read(void* buffer, std::uint32_t count) {
    if (watch_.stop != nullptr && watch_.stop->load(std::memory_order_relaxed)) throw stopped{};
    const std::uint64_t held = runs_.bytes.size();
    if (at_ < held) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, held - at_));
        std::memcpy(buffer, runs_.bytes.data() + at_, n);
        delivered(n);
        return n;
    }
    if (rest_ == nullptr || count == 0) return 0;
    const std::uint32_t got = rest_->read(buffer, count);
    delivered(got);
    return got;
}

std::int32_t captured_input::do_get() {
    std::uint8_t byte = 0;
    return do_read(&byte, 1) == 1 ? byte : -1;
}

std::uint64_t captured_input::do_skip(std::uint64_t count) {
    const std::uint64_t held = runs_.bytes.size();
    std::uint64_t done = std::min(count, held - std::min(held, at_));
    delivered(done);
    if (done < count && rest_ != nullptr) {
        const std::uint64_t more = rest_->skip(count - done);
        delivered(more);
        done += more;
    }
    return done;
}

block_decoders::block_decoders(unsigned workers, const decoding_options& decoding)
    : workers_(std::max(1u, workers)), decoding_(decoding) {}

block_decoders::~block_decoders() {
    {
        un::hold held(lock_);
        stop_.store(true, std::memory_order_relaxed);
    }
    ready_.notify_all();
    // A running job raises at its next read; each thread is joined as its
    // un::thread goes.
    threads_.clear();
}

void block_decoders::submit(std::shared_ptr<block_job> job) {
    if (threads_.empty()) {
        threads_.reserve(workers_);
        try {
            for (unsigned i = 0; i < workers_; ++i) threads_.emplace_back([this] { work(); });
        } catch (...) {
            {
                un::hold held(lock_);
                stop_.store(true, std::memory_order_relaxed);
            }
            ready_.notify_all();
            threads_.clear();
            stop_.store(false, std::memory_order_relaxed);
            throw;
        }
    }
    {
        un::hold held(lock_);
        if (next_ == queue_.size()) {
            queue_.clear();
            next_ = 0;
        }
        queue_.push_back(std::move(job));
    }
    ready_.notify_one();
}

bool block_decoders::wait(block_job& job, std::uint64_t& seen) {
    un::hold held(lock_);
    changed_.wait(held, [&] { return job.done() || job.consumed.load(std::memory_order_relaxed) > seen; });
    seen = job.consumed.load(std::memory_order_relaxed);
    return job.done();
}

void block_decoders::moved(void* self) noexcept {
    auto* pool = static_cast<block_decoders*>(self);
    // Taking the lock orders the count before the wake-up: a waiter that
    // looked before it is waiting by now.
    { un::hold held(pool->lock_); }
    pool->changed_.notify_all();
}

void block_decoders::work() noexcept {
    for (;;) {
        std::shared_ptr<block_job> job;
        {
            un::hold held(lock_);
            ready_.wait(held, [&] { return stop_.load(std::memory_order_relaxed) || next_ < queue_.size(); });
            if (stop_.load(std::memory_order_relaxed)) return;
            job = std::move(queue_[next_++]);
        }
        run(*job);
        {
            un::hold held(lock_);
            job->done_.store(true, std::memory_order_release);
        }
        changed_.notify_all();
    }
}

void block_decoders::run(block_job& job) noexcept {
    try {
        captured_input source(job.runs, nullptr);
        source.watch_with({&stop_, &job.consumed, &block_decoders::moved, this});
        // The limit only stops a block that decodes to more than its pieces
        // take; the walking thread decodes it again and words the error.
        bounded_output target(job.decoded, job.size, "block data is longer than its files", "format::velk::archive");
        decoding_options decoding = decoding_;
        if (!job.map.empty()) {
            decoding.map = &job.map;
            // A mapped block's inner blocks share this worker's turn on
            // threads of their own: else the largest block, on one thread,
            // is what every other waits for.
            decoding.threads = static_cast<unsigned>(std::min<std::size_t>(job.map.size(), workers_));
        }
        decode_element_data(job.algorithms, decoding, job.passphrase, source, target);
    } catch (...) {
        job.error = std::current_exception();
    }
}

}  // namespace format::velk
