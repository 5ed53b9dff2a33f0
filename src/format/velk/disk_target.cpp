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

const disk_target::made_folder* disk_target::made_for(const entry* folder) const {
    // The walk names a folder's parent before the folder, and a file's
    // folder before its data: every folder asked for here was made.
    return folder == nullptr ? nullptr : folders_.at(folder);
}

io::path disk_target::path_of(const made_folder* folder) const {
    std::size_t depth = 0;
    for (const made_folder* f = folder; f != nullptr; f = f->parent) ++depth;
    io::path p = destination_.path();
    auto& components = p.components();
    components.resize(components.size() + depth);
    std::size_t at = components.size();
    for (const made_folder* f = folder; f != nullptr; f = f->parent) components[--at] = f->name;
    return p;
}

void disk_target::folder_named(const entry& folder) {
    const made_folder* parent = made_for(folder.parent);
    // A folder named again (to get its time back after its files) is the
    // one made before, under whatever name it got: creating it anew would
    // make a second, numbered folder when its name needed repair.
    auto again = made_.find(folder.id);
    if (again != made_.end() && again->second.parent == parent && again->second.name == folder.name()) {
        io::directory made(path_of(again->second.made));
        folder.properties.apply_to(made);
        folders_.insert_or_assign(&folder, again->second.made);
        return;
    }
    io::path p = path_of(parent);
    p.append(folder.name());
    io::directory made(std::move(p));
    made.create_with_parent();
    folder.properties.apply_to(made);
    const made_folder* record = &made_folders_.emplace_back(made_folder{parent, made.path().last()});
    folders_.insert_or_assign(&folder, record);
    made_.insert_or_assign(folder.id, request{parent, folder.name(), record});
}

stream::output& disk_target::fork_begun(const fork_piece& piece) {
    const made_folder* folder = made_for(piece.file->parent);
    io::path p = path_of(folder);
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
    block_files_.push_back({folder, fork.name().last()});
    return piece.fork_type == fork_type::data ? data_stream_ : resource_stream_;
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
        for (const begun_file& f : block_files_) {
            io::path p = path_of(f.folder);
            p.append(f.name);
            io::file broken(std::move(p));
            broken.data().remove(false);
            if (!broken.data().exists()) ++done;
        }
        io::path first_path = path_of(block_files_.front().folder);
        first_path.append(block_files_.front().name);
        any::string first = first_path.text();
        failure_note_ = "Removed " + std::to_string(done) + " incomplete or unchecked " +
                        (done == 1 ? "file" : "files") + ", the first: " + first.narrow();
    } catch (...) {
        // The failure that brought us here is the one to report.
    }
    block_files_.clear();
}

}  // namespace format::velk
