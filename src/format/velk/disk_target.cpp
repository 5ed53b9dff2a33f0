#include "format/velk/disk_target.h"

#include <utility>

#include "format/velk/client.h"

namespace format::velk {

disk_target::disk_target(io::directory& destination, client* callbacks)
    : destination_(destination),
      callbacks_(callbacks),
      data_stream_(file_.data()),
      resource_stream_(file_.resource()) {}

disk_target::~disk_target() {
    if (open_ != nullptr) open_->close(false);
}

const io::path& disk_target::folder_path(const entry* folder) const {
    // The walk names a folder's parent before the folder, and a file's
    // folder before its data: every folder asked for here was made.
    return folder == nullptr ? destination_.path() : folders_.at(folder);
}

void disk_target::folder_named(const entry& folder) {
    io::path p = folder_path(folder.parent);
    p.append(folder.name());
    // A folder named again (to get its time back after its files) is the
    // one made before, under whatever name it got: creating it anew would
    // make a second, numbered folder when its name needed repair.
    auto again = made_.find(folder.id);
    if (again != made_.end() && again->second.first == p) {
        io::directory made(again->second.second);
        folder.properties.apply_to(made);
        folders_.insert_or_assign(&folder, made.path());
        return;
    }
    io::directory made(p);
    made.create_with_parent();
    folder.properties.apply_to(made);
    folders_.insert_or_assign(&folder, made.path());
    made_.insert_or_assign(folder.id, std::make_pair(std::move(p), made.path()));
}

stream::output& disk_target::fork_begun(const fork_piece& piece) {
    io::path p = folder_path(piece.file->parent);
    p.append(piece.file->name());
    file_.path() = std::move(p);
    file_.metadata = {};
    if (callbacks_ != nullptr && callbacks_->begin_file(file_.path()) == client::file_choice::skip) {
        skipped_ = true;
        return discard_;
    }
    io::fork& fork = fork_of(piece.fork_type);
    fork.create(true);
    open_ = &fork;
    block_files_.push_back(fork.name());
    if (piece.fork_type == fork_type::data) return data_stream_;
    return resource_stream_;
}

void disk_target::fork_ended(const fork_piece& piece) {
    if (std::exchange(skipped_, false)) return;
    if (open_ != nullptr) {
        open_->close(true);
        open_ = nullptr;
    }
    piece.file->properties.apply_to(file_);
}

void disk_target::block_begun(const block_info&) { block_files_.clear(); }

void disk_target::block_checked(const block_info&) { block_files_.clear(); }

void disk_target::block_failed(const block_info&) noexcept {
    skipped_ = false;
    if (open_ != nullptr) {
        open_->close(false);
        open_ = nullptr;
    }
    if (block_files_.empty()) return;
    try {
        std::size_t done = 0;
        for (const io::path& p : block_files_) {
            io::file broken(p);
            broken.data().remove(false);
            if (!broken.data().exists()) ++done;
        }
        any::string first = block_files_.front().text();
        failure_note_ = "Removed " + std::to_string(done) + " incomplete or unchecked " +
                        (done == 1 ? "file" : "files") + ", the first: " + first.narrow();
    } catch (...) {
        // The failure that brought us here is the one to report.
    }
    block_files_.clear();
}

}  // namespace format::velk
