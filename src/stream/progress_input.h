// Counts the bytes that pass and tells an observer the running position at
// least every `step` bytes read, and once more at the end.
#pragma once

#include <cstdint>

#include "stream/filter.h"

namespace stream {

class progress_observer {
public:
    virtual ~progress_observer() = default;
    virtual void progress(std::uint64_t position) = 0;
};

// position() is the running count from the start position given at
// construction, not the source's position. Skips count but never report by
// themselves. The final report is made once, at the first of finish() or
// destruction.
class progress_input : public filter_input {
public:
    // observer may be null; it is not owned.
    progress_input(input* source, progress_observer* observer, std::uint64_t start,
                   std::uint32_t step)
        : filter_input(source), observer_(observer), position_(start), step_(step) {}
    // Makes the final report if finish() has not; never raises.
    ~progress_input() override;

    void finish() override;

protected:
    std::uint32_t do_read(void* buffer, std::uint32_t count) override;
    std::int32_t do_get() override;
    std::uint64_t do_skip(std::uint64_t count) override;
    std::uint64_t do_position() override { return position_; }

private:
    void report() {
        if (observer_ != nullptr) observer_->progress(position_);
    }
    void count(std::uint64_t n);

    progress_observer* observer_;
    bool finished_ = false;
    std::uint64_t position_;
    std::uint32_t step_;
    std::uint64_t since_ = 0;  // bytes counted since the last report
};

}  // namespace stream
