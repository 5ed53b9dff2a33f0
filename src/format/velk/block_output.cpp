#include "format/velk/block_output.h"

#include <algorithm>

#include "format/exception.h"
#include "format/velk/client.h"
#include "format/velk/element.h"
#include "format/velk/tree.h"

namespace format::velk {

namespace {
constexpr const char* where = "format::velk::block_output";

std::uint32_t checked_fork_type(std::uint32_t type) {
    if (type != fork_type::data && type != fork_type::resource)
        throw format::exception("unknown fork type", where);
    return type;
}
}  // namespace

block_output::block_output(tree& owner, std::uint32_t fork_type)
    : tree_(owner),
      fork_type_(checked_fork_type(fork_type)),
      fork_stream_(fork_type == fork_type::data ? file_.data() : file_.resource()) {}

block_output::~block_output() {
    if (open_) selected().close(false);
}

void block_output::start() {
    // Equal offsets keep their reading order.
    std::stable_sort(records_.begin(), records_.end(), [](const fork_record& a, const fork_record& b) {
        return static_cast<std::int64_t>(a.offset) < static_cast<std::int64_t>(b.offset);
    });
    index_ = 0;
    open_ = false;
    done_ = records_.empty();
    attach(nullptr);
    set_limit(0);
}

void block_output::open(std::size_t index) {
    const fork_record& r = records_[index];
    if (!r.file->header.active) {
        attach(&sink_);
    } else {
        file_.path() = r.file->path;
        file_.metadata = {};
        if (client* c = tree_.callbacks()) c->begin_file(file_.path());
        selected().create(true);
        attach(&fork_stream_);
    }
    open_ = true;
    set_limit(r.size);
}

void block_output::complete() {
    if (attached() == &fork_stream_) {
        selected().close(false);
        records_[index_].file->properties.apply_to(file_);
    }
    attach(nullptr);
    open_ = false;
    ++index_;
}

void block_output::next_file() {
    if (done_) {
        attach(nullptr);
        return;
    }
    if (open_) complete();
    if (index_ < records_.size()) {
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
        complete();
    }
    while (full && index_ < records_.size() && records_[index_].size == 0) {
        open(index_);
        complete();
    }
    done_ = true;
    if (!full || index_ < records_.size())
        throw format::exception("block data ends before its files are complete", where);
}

}  // namespace format::velk
