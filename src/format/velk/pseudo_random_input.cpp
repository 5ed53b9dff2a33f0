/*
 * Gives two streams a seek. The buffered one moves its source and starts a new buffer there; the
 * other can only read forward, so it goes back by reopening the archive and skipping up to the
 * target.
 */
#include "format/velk/detail/pseudo_random_input.h"

#include "format/exception.h"
#include "format/velk/tree.h"

namespace format::velk {

random_buffer::random_buffer(stream::random::input& source, std::uint32_t capacity)
    : source_(source), capacity_(capacity),
      buffer_(std::make_unique<stream::buffered_input>(&source, capacity)) {
    attach(buffer_.get());
}

void random_buffer::seek(std::uint64_t position) {
    if (std::uint32_t waiting = pending(); waiting > 0) input::skip(waiting);
    // The old buffer has to go before the source seeks, or returning its read-ahead would shift
    // the new position.
    buffer_.reset();  // gives its read-ahead back by moving the file position
    source_.seek(position);
    buffer_ = std::make_unique<stream::buffered_input>(&source_, capacity_);
    attach(buffer_.get());
}

void pseudo_random_input::seek(std::uint64_t target) {
    std::uint64_t here = position();
    if (target < here) {
        if (std::uint32_t waiting = pending(); waiting > 0) input::skip(waiting);
        tree_.open_random_access();  // reads from the archive's first byte again
        here = position();
        // Standing past the target even after reopening means that nothing earlier can be reached.
        if (target < here)
            throw format::exception("cannot seek to this position", "format::velk::pseudo_random_input");
    }
    if (target > here) skip(target - here);
}

}  // namespace format::velk
