/*
 * Passes stream calls on to a fork, keeping only a pointer to it, so the fork must outlive the
 * stream. Reads, writes and seeks all move the fork's single position, and errors are those the
 * fork raises.
 */
#include "io/fork_stream.h"

#include <algorithm>

#include "io/fork.h"

namespace stream::random {

std::uint64_t fork_input::size() { return fork_->size(); }

void fork_input::seek(std::uint64_t position) { fork_->set_position(position); }

std::uint32_t fork_input::do_read(void* buffer, std::uint32_t count) {
    if (buffer == nullptr || count == 0) return 0;
    return fork_->read(buffer, count);
}

// A byte comes back as 0 to 255, so 0xFF stays distinct from the -1 for the end.
std::int32_t fork_input::do_get() {
    std::uint8_t byte = 0;
    return fork_->read(&byte, 1) == 1 ? byte : -1;
}

std::uint64_t fork_input::do_position() { return fork_->position(); }

// Errors are swallowed here; a caller who needs to know of them must flush beforehand.
fork_output::~fork_output() {
    try {
        flush();
    } catch (...) {
    }
}

// The fork takes a 32-bit count, so long strings go in steps of 1 GiB: 2.5 GiB makes three writes.
void fork_output::write(const std::string& bytes) {
    constexpr std::size_t step = std::size_t{1} << 30;
    for (std::size_t at = 0; at < bytes.size(); at += step)
        write(bytes.data() + at, static_cast<std::uint32_t>(std::min(step, bytes.size() - at)));
}

void fork_output::write(const void* buffer, std::uint32_t count) {
    if (buffer != nullptr && count > 0) fork_->write(buffer, count);
}

void fork_output::put(std::uint8_t byte) { fork_->write(&byte, 1); }

std::uint64_t fork_output::position() { return fork_->position(); }

std::uint64_t fork_output::size() { return fork_->size(); }

void fork_output::resize(std::uint64_t size) { fork_->resize(size); }

void fork_output::seek(std::uint64_t position) { fork_->set_position(position); }

}  // namespace stream::random
