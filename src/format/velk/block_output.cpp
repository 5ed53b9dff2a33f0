/*
 * Spreads a block's decoded bytes over its pieces in order, each going to the output that
 * fork_begun returns for it. The caller runs start, writes the data and then calls finish, or
 * abandon after a failure.
 */
#include "format/velk/detail/block_output.h"

#include "format/exception.h"

namespace format::velk {

namespace {
constexpr const char* where = "format::velk::block_output";
}  // namespace

std::uint32_t block_output::checked_fork_type(std::uint32_t type) {
    if (type != fork_type::data && type != fork_type::resource) throw format::exception("unknown fork type", where);
    return type;
}

block_output::block_output(walk_events& events, const std::vector<fork_piece>& pieces)
    : events_(events), pieces_(pieces) {}

// Opens nothing, so a decoding that fails before its first byte announces no fork.
void block_output::start() {
    index_ = 0;
    open_ = false;
    done_ = pieces_.empty();
    attach(nullptr);
    set_limit(0);
}

void block_output::open(std::size_t index) {
    attach(&events_.fork_begun(pieces_[index]));
    open_ = true;
    set_limit(pieces_[index].size);
}

void block_output::complete() {
    events_.fork_ended(pieces_[index_]);
    attach(nullptr);
    open_ = false;
    ++index_;
}

void block_output::next_file() {
    if (done_) {
        attach(nullptr);
        return;
    }
    // A piece is ended only when the next one is due, so the last full piece may still be open
    // when finish runs.
    if (open_) complete();
    if (index_ < pieces_.size()) {
        open(index_);
    } else {
        done_ = true;
    }
}

void block_output::finish() {
    if (done_ && !open_) return;
    bool full = true;
    if (open_) {
        full = current() == limit();
        if (full) complete();
    }
    // With sizes 10, 0, 0 and ten bytes written, the first piece is completed above and both empty
    // ones are begun and ended here.
    while (full && index_ < pieces_.size() && pieces_[index_].size == 0) {
        open(index_);
        complete();
    }
    done_ = true;
    if (!full || index_ < pieces_.size())
        throw format::exception("block data ends before its files are complete", where);
}

}  // namespace format::velk
