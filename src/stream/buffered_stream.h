// Read-ahead and write-behind filters around the system's real sources and
// targets, so that byte-wise readers and writers do not pay one access of
// the medium per byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stream/filter.h"

namespace stream {

// Reads its source in blocks of `capacity` bytes. Reads of at least half the
// capacity bypass the buffer; a read may then return fewer bytes than asked
// although more would follow. Given-back bytes go into the read-ahead.
//
// release() (and the destructor) give the bytes read ahead and not
// delivered back to the source, so that a reader that follows on the same
// source continues right after the last byte delivered.
class buffered_input : public filter_input {
public:
    buffered_input(input* source, std::uint32_t capacity);
    ~buffered_input() override;

    void release();

    // get() without its virtual calls while bytes are read ahead (given-back
    // bytes go into the read-ahead too, so none can be pending elsewhere).
    std::int32_t next() { return next_byte_ < fill_ ? buffer_[next_byte_++] : get(); }

    void unread(const void* buffer, std::uint32_t count) override;
    void unread(std::uint8_t byte) override { unread(&byte, 1); }

protected:
    std::uint32_t do_read(void* buffer, std::uint32_t count) override;
    std::int32_t do_get() override;
    std::uint64_t do_skip(std::uint64_t count) override;
    std::uint64_t do_copy_to(output& target) override;
    std::uint64_t do_position() override { return base_ + next_byte_; }

private:
    std::uint32_t refill();

    std::uint32_t capacity_;
    std::vector<std::uint8_t> buffer_;
    std::uint32_t fill_ = 0;       // valid bytes in buffer_
    std::uint32_t next_byte_ = 0;  // index of the next byte to deliver
    std::uint64_t base_;           // source position of buffer_[0]
};

// Collects writes and hands them to its target in blocks of `capacity`
// bytes; writes of at least the capacity go straight through. The collected
// bytes reach the target at flush(), sync(), close(), copy_from() (before
// the copied bytes), when the buffer is full and at destruction.
class buffered_output : public filter_output {
public:
    buffered_output(output* target, std::uint32_t capacity);
    // Flushes; never raises.
    ~buffered_output() override;

    void write(const std::string& bytes) override { output::write(bytes); }
    void write(const void* buffer, std::uint32_t count) override;
    void put(std::uint8_t byte) override;
    void fill(std::uint64_t count, std::uint8_t byte) override;
    void copy_from(input& source) override;
    std::uint64_t position() override { return flushed_ + fill_; }
    std::uint64_t size() override { return flushed_ + fill_; }
    // To at most what the target holds: drops the collected bytes.
    void resize(std::uint64_t size) override;
    // A failing target write leaves the collected bytes in the buffer.
    void flush() override;
    void sync() override;
    void close() override;

private:
    std::vector<std::uint8_t> buffer_;
    std::uint32_t capacity_;
    std::uint32_t fill_ = 0;
    std::uint64_t flushed_;  // target position of buffer_[0]
};

}  // namespace stream
