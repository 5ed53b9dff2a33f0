/*
 * Puts what the walk reports onto disk below the destination. folder_named records a folder as a
 * made_folder linked to its parent, and creates it at once or, when the selection leaves it out,
 * not until something selected below needs it. fork_begun settles a file's name and hands back the
 * stream for its bytes; fork_ended closes the fork and applies the properties. block_files_ lists
 * what the current block has begun, so that block_failed can settle those files, while
 * block_checked empties the list and so lets them stay.
 */
#include "format/velk/detail/disk_target.h"

#include <utility>

#include "any/utf8_coder.h"
#include "format/velk/client.h"
#include "io/exception.h"
#include "io/file_system.h"

namespace format::velk {

namespace {
constexpr const char* where = "format::velk::disk_target";
}  // namespace

std::string disk_target::text_of(const io::path& p) {
    any::string text = p.text();
    return text.narrow();
}

disk_target::disk_target(io::directory& destination, client* callbacks, entry_selection selected)
    : disk_target(destination, callbacks, &disk_target::remove_broken_files, std::move(selected)) {}

disk_target::disk_target(io::directory& destination, client* callbacks, settle_files settle,
                         entry_selection selected)
    : destination_(destination),
      callbacks_(callbacks),
      settle_(settle),
      selected_(std::move(selected)),
      data_stream_(file_.data()),
      resource_stream_(file_.resource()) {}

// A fork is still open here when the walk stopped inside a piece; it is closed with false, as in
// block_failed, not with the true of a finished piece.
disk_target::~disk_target() {
    if (open_ != nullptr) open_->close(false);
}

disk_target::made_folder* disk_target::made_for(const entry* folder) const {
    // The walk names a folder's parent before the folder, and a file's
    // folder before its data: every folder asked for here was made.
    return folder == nullptr ? const_cast<made_folder*>(&top_) : folders_.at(folder);
}

// Builds the path from the names the folders really got, by following the parent links twice: once
// to count, once to fill in from the back. For a/b/c below a destination of 2 components, depth is
// 3, the path grows to 5, and c, b and a land at indexes 4, 3 and 2.
io::path disk_target::path_of(const made_folder* folder) const {
    std::size_t depth = 0;
    for (const made_folder* f = folder; f != &top_; f = f->parent) ++depth;
    io::path p = destination_.path();
    auto& components = p.components();
    components.resize(components.size() + depth);
    std::size_t at = components.size();
    for (const made_folder* f = folder; f != &top_; f = f->parent) components[--at] = f->name;
    return p;
}

void disk_target::folder_named(const entry& folder) {
    made_folder* parent = made_for(folder.parent);
    // A folder named again (to get its time back after its files) is the
    // one made before, under whatever name it got: creating it anew would
    // make a second, numbered folder when its name needed repair.
    auto again = made_.find(folder.id);
    // The id alone is not enough: an entry with a known id but another parent or name gets a
    // record of its own, which then replaces the old one in made_.
    if (again != made_.end() && again->second.parent == parent && again->second.name == folder.name()) {
        made_folder* record = again->second.made;
        folders_.insert_or_assign(&folder, record);
        // Still pending means not on disk yet: the newer entry takes over, and its properties are
        // the ones applied if the folder is made.
        if (record->pending != nullptr) {
            record->pending = &folder;
            if (!selected_ || selected_(folder)) make(record);
            return;
        }
        io::directory made(path_of(record));
        folder.properties.apply_to(made);
        return;
    }
    // folders_, made_ and the parent links of deeper folders keep this record's address, so it
    // must not move when more are added. Its name is the catalog's until create puts the real one
    // in.
    made_folder* record = &made_folders_.emplace_front(made_folder{parent, folder.name(), {}, &folder});
    folders_.insert_or_assign(&folder, record);
    made_.insert_or_assign(folder.id, request{parent, folder.name(), record});
    if (!selected_ || selected_(folder)) make(record);
}

void disk_target::make(made_folder* folder) {
    // From the top down, without recursion: a chain may be deep.
    std::vector<made_folder*> chain;
    // Stops at the first folder that is already made, since its parents were made before it. With
    // a made and b and c pending in a/b/c, the chain is c, b and is worked off as b, c. For a
    // folder already made the chain is empty and nothing happens.
    for (made_folder* f = folder; f != &top_ && f->pending != nullptr; f = f->parent) chain.push_back(f);
    for (auto f = chain.rbegin(); f != chain.rend(); ++f) create(*f, *std::exchange((*f)->pending, nullptr));
}

void disk_target::create(made_folder* folder, const entry& named) {
    io::path p = path_of(folder->parent);
    p.append(named.name());
    io::refuse_links_below(destination_.path(), p, false);
    io::directory made(std::move(p));
    made.create_with_parent();
    // The name it got may be taken by a link already: nothing goes below it.
    io::refuse_links_below(destination_.path(), made.path(), true);
    named.properties.apply_to(made);
    // From now on path_of leads below the name the system accepted, for folders recorded earlier
    // as well.
    folder->name = made.path().last();
}

// Finds the entry of another file that this extraction already wrote under the fork's name in this
// folder, or null. Files that were on disk beforehand are not in the list, so they are no conflict
// here. If "Readme" was written and "README" is asked for, the direct lookup fails, but on a
// system that folds case same_entry matches the two.
const entry* disk_target::made_before(const made_folder* folder, const io::fork& fork, const entry* file) const {
    const io::path name = fork.name();
    auto found = folder->files.find(name.last().wide());
    if (found == folder->files.end() && io::kind_of(name) == io::entry_kind::file) {
        // A system that folds case finds another spelling of the name.
        for (auto i = folder->files.begin(); i != folder->files.end(); ++i) {
            io::path other = name;
            other.last() = any::string(i->first);
            if (io::same_entry(other, name)) {
                found = i;
                break;
            }
        }
    }
    // The same id is the same file coming back, for instance with its other fork, and must not be
    // renamed away from its first half.
    if (found == folder->files.end() || found->second->id == file->id) return nullptr;
    return found->second;
}

stream::output& disk_target::fork_begun(const fork_piece& piece) {
    if (selected_ && !selected_(*piece.file)) {
        skipped_ = true;
        return discard_;
    }
    made_folder* folder = made_for(piece.file->parent);
    make(folder);
    io::path p = path_of(folder);
    p.append(piece.file->name());
    file_.path() = std::move(p);
    // file_ serves one file after another, and apply_to sets only the properties an entry has;
    // without the reset the rest would come from the file before.
    file_.metadata = {};
    // Repaired now, not when the system refuses it: the question and the
    // checks below then concern the name that the file really gets.
    if (file_.name_needs_early_repair()) file_.repair_names();
    io::refuse_links_below(destination_.path(), file_.path(), false);
    io::fork& fork = fork_of(piece.fork_type);
    if (io::kind_of(fork.name()) == io::entry_kind::directory)
        throw io::exception(text_of(fork.name()) + " is a folder; a file of that name was not extracted", where, 0);

    // Up to two questions settle the choice: name_taken when this extraction already used the
    // name, then begin_file for the path as it stands. A rename turns back into write, so
    // begin_file sees the new name, whereas a skip from name_taken passes it by. With no client, a
    // taken name is renamed.
    client::file_choice choice = client::file_choice::write;
    if (const entry* first = made_before(folder, fork, piece.file)) {
        choice = callbacks_ != nullptr
                     ? callbacks_->name_taken(file_.path(), any::utf8_coder::to_utf8(first->relative_path()),
                                              any::utf8_coder::to_utf8(piece.file->relative_path()))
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
        // The piece's bytes still arrive and go to discard_; the flag tells fork_ended that file_
        // was not written for this piece.
        skipped_ = true;
        return discard_;
    }
    // A link in the file's place is replaced, not written through.
    if (io::kind_of(fork.name()) == io::entry_kind::link) io::remove_tree(fork.name());
    fork.create(true);
    open_ = &fork;
    const any::string made_name = fork.name().last();
    // Listed only once create has succeeded, and under the final name, so that a failure before
    // this point never puts a file already there up for removal.
    block_files_.push_back({folder, made_name});
    folder->files.insert_or_assign(made_name.wide(), piece.file);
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

// One way to settle a failed block, used when the constructor is given no other. It needs
// block_files_ to be non-empty, which block_failed checks first. A file counts as removed when it
// no longer exists, and it also leaves its folder's list, so its name no longer counts as taken.
void disk_target::remove_broken_files() noexcept {
    try {
        std::size_t done = 0;
        for (const begun_file& f : block_files_) {
            io::path p = path_of(f.folder);
            p.append(f.name);
            io::file broken(std::move(p));
            broken.data().remove(false);
            if (!broken.data().exists()) ++done;
            f.folder->files.erase(f.name.wide());
        }
        io::path first = path_of(block_files_.front().folder);
        first.append(block_files_.front().name);
        failure_note_ = "Removed " + std::to_string(done) + " incomplete or unchecked " +
                        (done == 1 ? "file" : "files") + ", the first: " + text_of(first);
    } catch (...) {
        // The failure that brought us here is the one to report.
    }
}

// No fork_ended follows for the piece that failed, so its work is done here: the skip flag is
// cleared, lest the next piece be taken for skipped, and the fork is closed before settle_ deals
// with the files.
void disk_target::block_failed(const block_info&) noexcept {
    skipped_ = false;
    if (open_ != nullptr) {
        open_->close(false);
        open_ = nullptr;
    }
    if (block_files_.empty()) return;
    (this->*settle_)();
    block_files_.clear();
}

}  // namespace format::velk
