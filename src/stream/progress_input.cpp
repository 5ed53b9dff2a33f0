/*
 * Forwards reads to the source and counts what was delivered, reporting through the observer when
 * enough has passed and at the finish.
 */
#include "stream/progress_input.h"

#include "un/cancel.h"

namespace stream {

progress_input::~progress_input() {
    try {
        finish();
    } catch (...) {
    }
}

void progress_input::finish() {
    if (finished_) return;
    // Set before reporting, so an observer that throws is not called again by the destructor.
    finished_ = true;
    report();
}

void progress_input::count(std::uint64_t n) {
    since_ += n;
    position_ += n;
    if (since_ >= step_) {
        un::check_cancel();
        report();
        since_ = 0;
    }
}

std::uint32_t progress_input::do_read(void* buffer, std::uint32_t count_wanted) {
    std::uint32_t r = next_->read(buffer, count_wanted);
    if (r > 0) count(r);
    return r;
}

std::int32_t progress_input::do_get() {
    std::int32_t c = next_->get();
    if (c >= 0) count(1);
    return c;
}

std::uint64_t progress_input::do_skip(std::uint64_t n) {
    std::uint64_t r = next_->skip(n);
    // Skipped bytes bring the next report nearer: a following read may trigger it at once.
    since_ += r;
    position_ += r;
    return r;
}

}  // namespace stream
