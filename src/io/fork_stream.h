// Random-access streams straight over an open file fork: the only streams
// that touch a file. They rely on the fork's own position, so two streams
// over one fork share it, and neither closes the fork.
#pragma once

#include <cstdint>
#include <string>

#include "stream/random.h"

namespace io {
class fork;
}

namespace stream::random {

class fork_input : public stream::random::input {
public:
    explicit fork_input(io::fork& fork) : fork_(&fork) {}

    std::uint64_t size() override;
    void seek(std::uint64_t position) override;

protected:
    // Nothing is read for a null buffer or a zero count.
    std::uint32_t do_read(void* buffer, std::uint32_t count) override;
    std::int32_t do_get() override;
    std::uint64_t do_position() override;

private:
    io::fork* fork_;
};

class fork_output : public stream::random::output {
public:
    explicit fork_output(io::fork& fork) : fork_(&fork) {}
    fork_output(const fork_output&) = default;
    fork_output& operator=(const fork_output&) = default;
    ~fork_output() override;

    using stream::output::write;
    void write(const std::string& bytes) override;
    void write(const void* buffer, std::uint32_t count) override;
    void put(std::uint8_t byte) override;
    std::uint64_t position() override;
    std::uint64_t size() override;
    // Shrinks as well as grows: the fork's own resize.
    void resize(std::uint64_t size) override;
    void seek(std::uint64_t position) override;

    // For a file written once from its start: from now on, zeros are
    // sought over instead of written block by block (4 KiB at a multiple
    // of 4 KiB in the file), so that a block they fill stays a hole where
    // the file system keeps holes (and reads as zeros in any case);
    // end_holes() then gives a file that ends in one its length.
    void leave_holes() noexcept { holes_ = true; }
    void end_holes();

private:
    io::fork* fork_;
    bool holes_ = false;
    bool trailing_hole_ = false;  // the last block was sought over
};

}  // namespace stream::random
