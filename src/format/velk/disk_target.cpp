#include "format/velk/disk_target.h"

#include <utility>

#include "any/utf8_coder.h"
#include "format/velk/client.h"
#include "io/exception.h"
#include "io/file_system.h"

namespace format::velk {

namespace {
constexpr const char* where = "format::velk::disk_target";
constexpr unsigned conflict_limit = 999;

std::string text_of(const io::path& p) {
    any::string text = p.text();
    return text.narrow();
}
}  // namespace

disk_target::disk_target(io::directory& destination, client* callbacks, bool keep_broken)
    : destination_(destination),
      callbacks_(callbacks),
      keep_broken_(keep_broken),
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
    io::refuse_links_below(destination_.path(), p, false);
    io::directory made(p);
    made.create_with_parent();
    // The name it got may be taken by a link already: nothing goes below it.
    io::refuse_links_below(destination_.path(), made.path(), true);
    folder.properties.apply_to(made);
    folders_.insert_or_assign(&folder, made.path());
    made_.insert_or_assign(folder.id, std::make_pair(std::move(p), made.path()));
}

const std::string* disk_target::made_before(const io::fork& fork, std::uint64_t id) const {
    const io::path name = fork.name();
    auto found = made_files_.find(name.text().wide());
    if (found == made_files_.end() && io::kind_of(name) == io::entry_kind::file) {
        // A system that folds case finds another spelling of the name.
        for (auto i = made_files_.begin(); i != made_files_.end(); ++i) {
            if (io::same_entry(i->second.path, name)) {
                found = i;
                break;
            }
        }
    }
    if (found == made_files_.end() || found->second.id == id) return nullptr;
    return &found->second.archive_name;
}

stream::output& disk_target::fork_begun(const fork_piece& piece) {
    io::path p = folder_path(piece.file->parent);
    p.append(piece.file->name());
    file_.path() = std::move(p);
    file_.metadata = {};
    // Repaired now, not when the system refuses it: the question and the
    // checks below then concern the name that the file really gets.
    if (file_.name_needs_early_repair()) file_.repair_names();
    io::refuse_links_below(destination_.path(), file_.path(), false);
    io::fork& fork = fork_of(piece.fork_type);
    if (io::kind_of(fork.name()) == io::entry_kind::directory)
        throw io::exception(text_of(fork.name()) + " is a folder; a file of that name was not extracted", where, 0);

    const std::string archive_name = any::utf8_coder::to_utf8(piece.file->relative_path());
    client::file_choice choice = client::file_choice::write;
    if (const std::string* first = made_before(fork, piece.file->id)) {
        choice = callbacks_ != nullptr ? callbacks_->name_taken(file_.path(), *first, archive_name)
                                       : client::file_choice::rename;
    }
    if (choice == client::file_choice::rename) {
        file_.resolve_name_conflict(conflict_limit);
        choice = client::file_choice::write;
    }
    if (choice == client::file_choice::write && callbacks_ != nullptr) {
        choice = callbacks_->begin_file(file_.path());
        if (choice == client::file_choice::rename) {
            file_.resolve_name_conflict(conflict_limit);
            choice = client::file_choice::write;
        }
    }
    if (choice == client::file_choice::skip) {
        skipped_ = true;
        return discard_;
    }
    // A link in the file's place is replaced, not written through.
    if (io::kind_of(fork.name()) == io::entry_kind::link) io::remove_tree(fork.name());
    fork.create(true);
    open_ = &fork;
    block_files_.push_back(fork.name());
    made_files_.insert_or_assign(fork.name().text().wide(), made_file{piece.file->id, archive_name, fork.name()});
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

void disk_target::remove_broken_files() noexcept {
    try {
        std::size_t done = 0;
        for (const io::path& p : block_files_) {
            io::file broken(p);
            broken.data().remove(false);
            if (!broken.data().exists()) ++done;
        }
        failure_note_ = "Removed " + std::to_string(done) + " incomplete or unchecked " +
                        (done == 1 ? "file" : "files") + ", the first: " + text_of(block_files_.front());
    } catch (...) {
        // The failure that brought us here is the one to report.
    }
}

void disk_target::keep_broken_files() noexcept {
    try {
        std::size_t done = 0;
        io::path first;
        for (const io::path& p : block_files_) {
            io::item kept(p);
            kept.path().last() += any::string(u".broken");
            kept.resolve_name_conflict(conflict_limit);
            try {
                io::rename(p, kept.path());
            } catch (const io::exception&) {
                continue;
            }
            if (done++ == 0) first = kept.path();
        }
        failure_note_ = "Kept " + std::to_string(done) + " incomplete or unchecked " + (done == 1 ? "file" : "files") +
                        " as <name>.broken" + (done == 0 ? "" : ", the first: " + text_of(first));
    } catch (...) {
    }
}

void disk_target::block_failed(const block_info&) noexcept {
    skipped_ = false;
    if (open_ != nullptr) {
        open_->close(false);
        open_ = nullptr;
    }
    if (block_files_.empty()) return;
    if (keep_broken_)
        keep_broken_files();
    else
        remove_broken_files();
    block_files_.clear();
}

}  // namespace format::velk
