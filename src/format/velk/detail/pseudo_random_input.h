// Random access to an archive's element stream.
//
// random_buffer is the read-ahead over the archive file that can also seek;
// when the archive is stored plainly it is the random-access source itself,
// and positions are file positions. Otherwise pseudo_random_input reads the
// decoded stream forwards and serves a backward seek by opening the archive
// again from its first byte.
#pragma once

#include <cstdint>
#include <memory>

#include "stream/buffered_stream.h"
#include "stream/filter.h"
#include "stream/random.h"

namespace format::velk {

class tree;

class random_buffer : public stream::passthrough_input, public stream::random::seekable {
public:
    random_buffer(stream::random::input& source, std::uint32_t capacity);

    // Empties the read-ahead and positions the file.
    void seek(std::uint64_t position) override;

private:
    stream::random::input& source_;
    std::uint32_t capacity_;
    std::unique_ptr<stream::buffered_input> buffer_;
};

class pseudo_random_input : public stream::filter_input, public stream::random::seekable {
public:
    pseudo_random_input(stream::input* archive_stream, tree& owner)
        : stream::filter_input(archive_stream), tree_(owner) {}

    // Forwards by reading and dropping; backwards by reopening the archive.
    // Raises "cannot seek to this position" for a position before the
    // reopened stream's start.
    void seek(std::uint64_t position) override;

private:
    tree& tree_;
};

}  // namespace format::velk
