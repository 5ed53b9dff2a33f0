// Opening for positioning, in an object of its own: a program that only
// reads sequentially links none of it.
#include "format/velk/tree.h"

#include "format/exception.h"
#include "format/velk/detail/element.h"
#include "format/velk/detail/pseudo_random_input.h"
#include "format/velk/detail/reader_plumbing.h"
#include "io/fork_stream.h"
#include "io/path.h"

namespace format::velk {

namespace {
constexpr const char* where = "format::velk::tree";
}

bool tree::is_segmented() const {
    return !archive_path_->empty() &&
           archive_path_->last().wide().find(u".part01.velk") != std::u16string::npos;
}

void tree::open_random_access() {
    if (is_segmented())
        throw format::exception("I don't open segmented archives in random-access mode", where,
                                format::failure::unsupported);
    archive_decoding_->reset();
    sequential_buffer_.reset();
    if (random_buffer_ == nullptr) {
        rewind_source();
        random_buffer_.reset(new random_buffer(*source_input_, buffer_size));
    } else {
        random_buffer_->seek(archive_start_);
    }
    read_head(*random_buffer_);
    if (preamble_.encoding == encoding::none && head_->header.algorithms.empty()) {
        random_source_ = random_buffer_.get();
        random_seekable_ = random_buffer_.get();
        return;
    }
    if (pseudo_random_ != nullptr)
        pseudo_random_->attach(archive_stream_);
    else
        pseudo_random_.reset(new pseudo_random_input(archive_stream_, *this));
    random_source_ = pseudo_random_.get();
    random_seekable_ = pseudo_random_.get();
}

}  // namespace format::velk
