/*
 * Passes reads, writes and positioning straight to a fork. Once holes are allowed, a write is cut
 * at the file's block boundaries, and pieces of zeros are passed over by moving the position. A
 * skipped tail does not lengthen the file by itself, so end_holes() belongs after the last write.
 */
#include "io/fork_stream.h"

#include <algorithm>
#include <utility>

#include "io/fork.h"

namespace stream::random {

std::uint64_t fork_input::size() { return fork_->size(); }

void fork_input::seek(std::uint64_t position) { fork_->set_position(position); }

std::uint32_t fork_input::do_read(void* buffer, std::uint32_t count) {
    if (buffer == nullptr || count == 0) return 0;
    return fork_->read(buffer, count);
}

std::int32_t fork_input::do_get() {
    std::uint8_t byte = 0;
    // A byte gives 0 to 255, so -1 can stand for the end without clashing with data.
    return fork_->read(&byte, 1) == 1 ? byte : -1;
}

std::uint64_t fork_input::do_position() { return fork_->position(); }

fork_output::~fork_output() {
    try {
        flush();
    } catch (...) {
    }
}

void fork_output::write(const std::string& bytes) {
    // The other overload takes a 32-bit count, so a longer string goes out in pieces of at most 1
    // GiB.
    constexpr std::size_t step = std::size_t{1} << 30;
    for (std::size_t at = 0; at < bytes.size(); at += step)
        write(bytes.data() + at, static_cast<std::uint32_t>(std::min(step, bytes.size() - at)));
}

void fork_output::write(const void* buffer, std::uint32_t count) {
    if (buffer == nullptr || count == 0) return;
    if (!holes_) {
        fork_->write(buffer, count);
        return;
    }
    constexpr std::uint32_t block = 4096;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    const std::uint64_t at = fork_->position();
    std::uint32_t done = 0, pending = 0;  // [done, done + pending) is still to write
    while (done + pending < count) {
        const std::uint32_t i = done + pending;
        // Pieces end at block boundaries of the file, not of the buffer: 5000 bytes written at
        // 4000 split into 96, 4096 and 808.
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count - i, block - (at + i) % block));
        // A piece of a block at either end of the write counts too: the
        // writes before and after may complete it with zeros.
        const bool zeros = std::all_of(bytes + i, bytes + i + n, [](std::uint8_t b) { return b == 0; });
        if (!zeros) {
            pending += n;
            continue;
        }
        // The data gathered before the zeros goes out first, while the position still stands at
        // its start.
        if (pending != 0) fork_->write(bytes + done, pending);
        done = i + n;
        pending = 0;
        fork_->set_position(at + done);
    }
    if (pending != 0) fork_->write(bytes + done, pending);
    trailing_hole_ = pending == 0;
}

void fork_output::end_holes() {
    // Clearing the flag makes a second call do nothing.
    if (!std::exchange(trailing_hole_, false)) return;
    const std::uint64_t end = fork_->position();
    // Grows the file only: one that already reaches this position keeps its length.
    if (fork_->size() < end) fork_->resize(end);
}

void fork_output::put(std::uint8_t byte) {
    trailing_hole_ = false;
    fork_->write(&byte, 1);
}

std::uint64_t fork_output::position() { return fork_->position(); }

std::uint64_t fork_output::size() { return fork_->size(); }

void fork_output::resize(std::uint64_t size) { fork_->resize(size); }

void fork_output::seek(std::uint64_t position) { fork_->set_position(position); }

}  // namespace stream::random
