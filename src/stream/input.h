// The source interface through which every byte of the system is read.
//
// An input is read forward and can take bytes back (`unread`): given-back
// bytes are kept in a pushback area and delivered before any byte of the
// underlying data. The end of the data is never an error here: reads return
// short counts and `get` returns -1.
//
// Concrete inputs implement the hooks `do_get` and `do_position` (required)
// and, where they can do better than byte by byte, `do_read`, `do_skip` and
// `do_copy_to`; the base calls a hook only once no bytes are pending.
//
// The interface is inherited virtually so that one object can be a filter,
// a random-access input and a specialised reader at once.
#pragma once

#include <cstdint>
#include <vector>

namespace stream {

class output;

// A size of all ones: the stream does not know its length.
inline constexpr std::uint64_t unknown_size = ~std::uint64_t{0};

class input {
public:
    input() = default;
    input(const input&) = default;
    input& operator=(const input&) = default;
    virtual ~input();

    virtual void start() {}
    virtual void finish() {}

    // Stores up to `count` bytes and returns how many; 0 (with count > 0)
    // only at the end of the data.
    virtual std::uint32_t read(void* buffer, std::uint32_t count);
    // The next byte, 0 to 255, or -1 at the end (and on every later call).
    virtual std::int32_t get();
    // Gives bytes back; the next reads return them in buffer order and
    // position() moves back by count.
    virtual void unread(const void* buffer, std::uint32_t count);
    virtual void unread(std::uint8_t byte);
    // Advances by up to count bytes; returns how many were skipped.
    virtual std::uint64_t skip(std::uint64_t count);
    // Writes everything left to `target`; returns the number of bytes.
    virtual std::uint64_t copy_to(output& target);
    virtual std::uint64_t position();
    // The total length, or unknown_size.
    virtual std::uint64_t size();
    virtual void close() {}

    // For drivers: store position() before a run, subtract after it.
    std::uint64_t mark = 0;

protected:
    virtual std::uint32_t do_read(void* buffer, std::uint32_t count);
    virtual std::int32_t do_get() = 0;
    virtual std::uint64_t do_skip(std::uint64_t count);
    virtual std::uint64_t do_copy_to(output& target);
    virtual std::uint64_t do_position() = 0;

    // Bytes given back and not yet delivered again.
    std::uint32_t pending() const noexcept { return pushback_end_ - pushback_next_; }

private:
    void consume_pushback(std::uint32_t k);
    void ensure_scratch();

    std::vector<std::uint8_t> pushback_;
    std::uint32_t pushback_end_ = 0;
    std::uint32_t pushback_next_ = 0;
    std::uint64_t pushback_base_ = 0;  // stream position of pushback_[0]
    std::vector<std::uint8_t> scratch_;
};

// Reads until count bytes are stored or the data ends (a single read may
// return fewer although more would follow); returns how many were stored.
std::uint32_t read_fully(input& source, void* buffer, std::uint32_t count);

}  // namespace stream
