// The input stream base of the decompressors: decodes on demand.
//
// Readers take decoded bytes from `buffer`; when it runs dry the unread
// rest moves to the front and `produce` decodes the next portion (262144
// bytes) through `out_`, a vector output over the same buffer. Bytes given
// back with unread stay in this stream's pushback.
//
// A decompressor reads its compressed bytes through a stream::buffered_input
// of its own over the source and gives back the read-ahead it did not use in
// finish(), so that the source stands right after the compressed data.
#pragma once

#include <cstdint>
#include <vector>

#include "stream/filter.h"
#include "stream/random_vector_output.h"

namespace algorithm {

class decoder_input : public stream::filter_input {
public:
    // `source` is the compressed input; it is not owned.
    explicit decoder_input(stream::input* source);
    decoder_input(const decoder_input&) = delete;
    decoder_input& operator=(const decoder_input&) = delete;

    std::int32_t get() override {
        if (pos_ < fill_ && pending() == 0) return buffer_[pos_++];
        return stream::input::get();
    }
    using stream::input::unread;
    // The decoded length is not known in advance.
    std::uint64_t size() override { return stream::unknown_size; }

    // Bytes decoded per produce call.
    static constexpr std::uint32_t portion = 262144;

protected:
    // Decodes and writes to out_ at least `count` bytes, fewer only when the
    // compressed data has ended; returns the number written, 0 once the data
    // has ended (and on every later call).
    virtual std::uint32_t produce(std::uint32_t count) = 0;

    std::int32_t do_get() override;
    std::uint32_t do_read(void* buffer, std::uint32_t count) override;
    std::uint64_t do_skip(std::uint64_t count) override;
    std::uint64_t do_copy_to(stream::output& target) override;
    // Decoded bytes handed out so far.
    std::uint64_t do_position() override { return consumed_ + pos_; }

private:
    // Declared before out_, which is built over it.
    std::vector<std::uint8_t> buffer_;

protected:
    stream::random::vector_output out_;

private:
    std::uint32_t refill();

    std::uint32_t fill_ = 0;
    std::uint32_t pos_ = 0;
    std::uint64_t consumed_ = 0;
};

}  // namespace algorithm
