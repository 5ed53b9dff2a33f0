// Chained streams: a filter draws from a source input or feeds a target
// output, and never owns it.
#pragma once

#include <cstdint>
#include <string>

#include "stream/input.h"
#include "stream/output.h"

namespace stream {

// The side interface of every chained stream; `Stream` is the kind of stream
// it is attached to (stream::input for input filters, stream::output for
// output filters).
template <class Stream>
class filter {
public:
    explicit filter(Stream* next = nullptr) : next_(next) {}
    virtual ~filter() = default;

    // Replaces the stream this one is attached to; resets nothing.
    virtual Stream* attach(Stream* next) {
        next_ = next;
        return next;
    }
    virtual Stream* attached() const { return next_; }

protected:
    Stream* next_;
};

// Forwards every read to its source. Bytes given back stay in this stream's
// own pushback.
class filter_input : public filter<input>, public virtual input {
public:
    explicit filter_input(input* source = nullptr) : filter<input>(source) {}
    // Out of line, here and in the filters below: one vtable and destructor
    // in one object, not in every object that builds a chain.
    ~filter_input() override;

    std::uint64_t size() override { return next_->size(); }
    void close() override { next_->close(); }

protected:
    std::uint32_t do_read(void* buffer, std::uint32_t count) override {
        return next_->read(buffer, count);
    }
    std::int32_t do_get() override { return next_->get(); }
    std::uint64_t do_skip(std::uint64_t count) override { return next_->skip(count); }
    std::uint64_t do_position() override { return next_->position(); }
};

// A filter input whose given-back bytes go back into the source.
class passthrough_input : public filter_input {
public:
    explicit passthrough_input(input* source = nullptr) : filter_input(source) {}
    ~passthrough_input() override;

    void unread(const void* buffer, std::uint32_t count) override { next_->unread(buffer, count); }
    void unread(std::uint8_t byte) override { next_->unread(byte); }
};

// Forwards every write to its target.
class filter_output : public filter<output>, public virtual output {
public:
    explicit filter_output(output* target = nullptr) : filter<output>(target) {}
    ~filter_output() override;

    void write(const std::string& bytes) override { next_->write(bytes); }
    void write(const void* buffer, std::uint32_t count) override { next_->write(buffer, count); }
    void put(std::uint8_t byte) override { next_->put(byte); }
    void fill(std::uint64_t count, std::uint8_t byte) override { next_->fill(count, byte); }
    void copy_from(input& source) override { next_->copy_from(source); }
    void resize(std::uint64_t size) override { next_->resize(size); }
    std::uint64_t position() override { return next_->position(); }
    void flush() override {}
    void sync() override {
        flush();
        next_->sync();
    }
    void close() override { next_->close(); }
};

}  // namespace stream
