#include "format/velk/detail/disk_target.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "any/utf8_coder.h"
#include "format/velk/client.h"
#include "io/exception.h"
#include "io/file_system.h"
#include "io/numbered_name.h"
#include "un/cancel.h"

namespace format::velk {

namespace {
constexpr const char* where = "format::velk::disk_target";

// A name as a system that folds case compares it: the letters of the
// common alphabets in one case. (A pair of names this misses is still
// caught when its second file is placed.)
std::u16string folded(const std::u16string& name) {
    std::u16string f = name;
    for (char16_t& c : f) {
        if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) ||
            (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) || (c >= 0x430 && c <= 0x44F))
            c = static_cast<char16_t>(c - 0x20);
        else if (c >= 0x450 && c <= 0x45F)
            c = static_cast<char16_t>(c - 0x50);
    }
    return f;
}

// An item whose own name is `name`, for the name rules of io::item (the
// component above keeps a lone drive designator from counting as a drive).
io::item name_probe(const any::string& name) {
    io::path p;
    p.append(any::string(u"."));
    p.append(name);
    return io::item(p);
}

bool same_entry(const io::entry_status& a, const io::entry_status& b) {
    return a.kind != io::entry_kind::missing && a.device == b.device && a.entry == b.entry;
}
}  // namespace

std::string disk_target::text_of(const io::path& p) { return any::message_text(p.text()); }

disk_target::disk_target(io::folder destination, client* callbacks, entry_selection selected)
    : disk_target(std::move(destination), callbacks, &disk_target::remove_broken_files, std::move(selected)) {}

disk_target::disk_target(io::folder destination, client* callbacks, broken_files_disposal dispose,
                         entry_selection selected)
    : callbacks_(callbacks),
      rules_(callbacks != nullptr ? callbacks->restoring() : client::restore_rules{}),
      dispose_broken_(dispose),
      selected_(std::move(selected)),
      tree_(std::move(destination)),
      data_stream_(file_.data()),
      resource_stream_(file_.resource()) {
    // Runs of zeros of a block or more stay holes.
    data_stream_.leave_holes();
    resource_stream_.leave_holes();
}

disk_target::~disk_target() {
    close_open();
    // Only when the walk ended without a word about the block: its
    // temporary files never stay.
    for (const begun_fork& f : block_files_) {
        try {
            handle(f.folder).remove_file(f.temporary);
        } catch (...) {
        }
    }
}

void disk_target::close_open() noexcept {
    if (open_ != nullptr) {
        open_->close(false);
        open_ = nullptr;
    }
}

disk_target::folder_record* disk_target::record_of(const entry* folder) const {
    // The walk names a folder's parent before the folder, and a file's
    // folder before its data: every folder asked for here was named.
    return folder == nullptr ? const_cast<folder_record*>(&top_) : by_entry_.at(folder);
}

io::path disk_target::path_of(const folder_record* folder, const any::string& name) {
    if (path_folder_ != folder) {
        folder_path_ = tree_.path(folder->node);
        path_folder_ = folder;
    }
    io::path p = folder_path_;
    p.append(name);
    return p;
}

any::string disk_target::fork_name(const any::string& name, std::uint32_t type) {
    return type == fork_type::data ? name : name + any::string(io::resource_suffix);
}

void disk_target::folder_named(const entry& folder) {
    un::check_cancel();
    folder_record* parent = record_of(folder.parent);
    // A folder named again (to get its time back after its files) is the
    // one made before, under whatever name it got: creating it anew would
    // make a second, numbered folder when its name needed repair.
    auto again = by_id_.find(folder.id);
    if (again != by_id_.end() && again->second->parent == parent && again->second->asked == folder.name()) {
        folder_record* record = again->second;
        by_entry_.insert_or_assign(&folder, record);
        record->named = &folder;
        if (record->pending != nullptr) {
            record->pending = &folder;
            if (!selected_ || selected_(folder)) make(record);
            return;
        }
        handle(record).store_metadata(metadata_of(folder, false));
        return;
    }
    folder_record* record = &records_.emplace_front(parent, folder.name(), &folder);
    record->named = &folder;
    by_entry_.insert_or_assign(&folder, record);
    by_id_.insert_or_assign(folder.id, record);
    if (!selected_ || selected_(folder)) make(record);
}

void disk_target::make(folder_record* folder) {
    // From the top down, without recursion: a chain may be deep.
    std::vector<folder_record*> chain;
    for (folder_record* f = folder; f != &top_ && f->pending != nullptr; f = f->parent) chain.push_back(f);
    for (auto f = chain.rbegin(); f != chain.rend(); ++f) create(*f, *std::exchange((*f)->pending, nullptr));
}

void disk_target::create(folder_record* folder, const entry& named) {
    folder_record* parent = folder->parent;
    io::item probe = name_probe(named.name());
    // A name the system would take for another place is repaired first,
    // and numbered when the repaired one is taken.
    const bool early = probe.name_needs_early_repair();
    if (early) probe.repair_names();
    any::string name = probe.path().last();
    if (early && handle(parent).status(name).kind != io::entry_kind::missing) name = numbered(parent, name, fork_type::data);
    bool made = false;
    io::folder opened;
    try {
        opened = handle(parent).make_folder(name, made);
    } catch (const io::exception&) {
        // A name the system refuses is repaired; a link or a file in the
        // way is what it is.
        io::item late = name_probe(name);
        if (early || handle(parent).status(name).kind != io::entry_kind::missing || !late.repair_names()) throw;
        name = numbered(parent, late.path().last(), fork_type::data);
        opened = handle(parent).make_folder(name, made);
    }
    opened.store_metadata(metadata_of(named, false));
    folder->node = tree_.add(parent->node, name, std::move(opened));
    folder->made_here = made;
}

std::size_t disk_target::remove_empty_folders() noexcept {
    std::size_t removed = 0;
    // Newest first: a folder is made after the one it lies in, so every
    // folder comes before its parent. Removing an empty folder by name from
    // its parent's handle fails on one that holds anything, whatever
    // appeared in it meanwhile.
    close_open();
    for (folder_record& f : records_) {
        if (!f.made_here || f.pending != nullptr) continue;
        try {
            handle(f.parent).remove_folder(tree_.name(f.node));
            f.made_here = false;
            ++removed;
        } catch (...) {
        }
    }
    return removed;
}

const entry* disk_target::taken_by(folder_record* folder, const any::string& name, const entry* file) {
    const entry* first = nullptr;
    auto found = folder->files.find(name.wide());
    if (found != folder->files.end()) {
        first = found->second;
    } else {
        // Another spelling of the name, to a system that folds case: among
        // the names of this block, or on disk among the files placed before.
        if (folder->folds_case == 1) {
            auto same = folder->folded.find(folded(name.wide()));
            if (same != folder->folded.end()) first = same->second;
        }
        if (first == nullptr && !folder->placed.empty()) {
            io::entry_status there = handle(folder).status(name);
            auto placed = folder->placed.find({there.device, there.entry});
            if (there.kind == io::entry_kind::file && placed != folder->placed.end()) first = placed->second;
        }
    }
    if (first == nullptr || first->id == file->id) return nullptr;
    return first;
}

bool disk_target::taken(folder_record* folder, const any::string& name) {
    if (folder->files.count(name.wide()) != 0) return true;
    if (folder->folds_case == 1 && folder->folded.count(folded(name.wide())) != 0) return true;
    return handle(folder).status(name).kind != io::entry_kind::missing;
}

any::string disk_target::numbered(folder_record* folder, const any::string& name, std::uint32_t type) {
    auto free = [&](const any::string& candidate) {
        return !taken(folder, fork_name(candidate, type)) && (type == fork_type::data || !taken(folder, candidate));
    };
    if (free(name)) return name;
    if (std::optional<any::string> candidate = io::first_free_name(name, free)) return *std::move(candidate);
    throw io::exception("cannot resolve name conflict for " + text_of(path_of(folder, name)), where, 0);
}

stream::output& disk_target::fork_begun(const fork_piece& piece) {
    un::check_cancel();
    if (std::exchange(last_begun_, piece.file) != piece.file) ++files_begun_;
    if (!selects(*piece.file)) {
        skipped_ = true;
        return discard_;
    }
    folder_record* folder = record_of(piece.file->parent);
    make(folder);
    const std::uint32_t type = piece.fork_type;
    // Repaired now, not when the system refuses it: the question and the
    // checks below then concern the name that the file really gets.
    any::string name = piece.file->name();
    {
        io::item probe = name_probe(name);
        if (probe.name_needs_early_repair() && probe.repair_names()) name = probe.path().last();
    }
    any::string fork = fork_name(name, type);
    if (handle(folder).status(fork).kind == io::entry_kind::directory) {
        const io::path in_the_way = path_of(folder, fork);
        if (callbacks_ == nullptr || !callbacks_->folder_in_the_way(in_the_way))
            throw io::exception(text_of(in_the_way) + " is a folder; a file of that name was not extracted", where, 0);
        // The folder stays; the fork's bytes go nowhere.
        skipped_ = true;
        return discard_;
    }

    client::file_choice choice = client::file_choice::write;
    bool decided = false;
    if (const entry* first = taken_by(folder, fork, piece.file)) {
        choice = callbacks_ != nullptr
                     ? callbacks_->name_taken(path_of(folder, name), any::utf8_coder::to_utf8(first->relative_path()),
                                              any::utf8_coder::to_utf8(piece.file->relative_path()))
                     : client::file_choice::rename;
        decided = choice == client::file_choice::write;
    }
    if (choice == client::file_choice::rename) {
        name = numbered(folder, name, type);
        fork = fork_name(name, type);
        choice = client::file_choice::write;
    }
    if (choice == client::file_choice::write && callbacks_ != nullptr) {
        // What lies under the name: the fork's own file first, then the
        // file's other forks.
        io::entry_status seen;
        bool exists = false;
        for (const any::string& n : {fork, name, name + any::string(io::resource_suffix), name + any::string(u".info")}) {
            io::entry_status s = handle(folder).status(n);
            if (s.kind != io::entry_kind::missing || folder->files.count(n.wide()) != 0) exists = true;
            if (seen.kind == io::entry_kind::missing) seen = s;
        }
        const io::path path = path_of(folder, name);
        const item_properties& p = piece.file->properties;
        choice = callbacks_->begin_file({path, exists, seen.size, seen.modified, piece.size, p.modified,
                                         p.has(property::modified), files_begun_, files_named_});
        if (choice == client::file_choice::rename) {
            name = numbered(folder, name, type);
            fork = fork_name(name, type);
            choice = client::file_choice::write;
        }
    }
    if (choice == client::file_choice::skip) {
        skipped_ = true;
        return discard_;
    }
    const bool replaces = handle(folder).status(fork).kind != io::entry_kind::missing;
    // The fork's messages name the file it becomes.
    file_.path() = path_of(folder, name);
    io::fork& target = fork_of(type);
    any::string temporary = handle(folder).create_temporary_file(target);
    open_ = &target;
    auto previous = folder->files.find(fork.wide());
    block_files_.push_back({folder, piece.file, temporary, fork, replaces, decided,
                            previous == folder->files.end() ? nullptr : previous->second});
    folder->files.insert_or_assign(fork.wide(), piece.file);
    if (folder->folds_case < 0) {
        // The fresh name in capitals finds the same file only where the
        // system folds case.
        const io::folder& h = handle(folder);
        folder->folds_case = same_entry(h.status(any::string(folded(temporary.wide()))), h.status(temporary));
    }
    if (folder->folds_case == 1) folder->folded.insert_or_assign(folded(fork.wide()), piece.file);
    if (type == fork_type::data) return data_stream_;
    return resource_stream_;
}

void disk_target::fork_ended(const fork_piece& piece) {
    if (std::exchange(skipped_, false)) return;
    if (open_ == nullptr) return;
    (open_ == &file_.data() ? data_stream_ : resource_stream_).end_holes();
    // Through the handle, before it closes: no later write changes the
    // time, and nothing else can be reached under the name meanwhile.
    open_->store_metadata(metadata_of(*piece.file, true));
    io::fork* done = std::exchange(open_, nullptr);
    done->close(true);
}

void disk_target::block_begun(const block_info&) {
    forget_block();
    block_selected_.clear();
}

bool disk_target::selects(const entry& file) {
    if (!selected_) return true;
    auto known = block_selected_.find(&file);
    if (known != block_selected_.end()) return known->second;
    const bool chosen = selected_(file);
    block_selected_.emplace(&file, chosen);
    return chosen;
}

bool disk_target::wants_data(const block_info& block) {
    un::check_cancel();
    // Every file is asked, as when every block was decoded: the selection
    // learns which of its patterns were used.
    bool wanted = false;
    for (const fork_piece& piece : block.pieces)
        if (selects(*piece.file)) wanted = true;
    return wanted;
}

bool disk_target::wants_data_ahead(const block_info& block) {
    if (!selected_) return true;
    // The selection's answers are the same whenever it is asked.
    for (const fork_piece& piece : block.pieces)
        if (selected_(*piece.file)) return true;
    return false;
}

bool disk_target::place(begun_fork& f) {
    const io::path path = path_of(f.folder, f.name);
    for (;;) {
        try {
            const io::folder& h = handle(f.folder);
            if (!f.decided) {
                // Another spelling of a name of this run that the checks
                // before did not see: numbered, never over the other file.
                io::entry_status there = h.status(f.name);
                auto placed = f.folder->placed.find({there.device, there.entry});
                if (there.kind == io::entry_kind::file && placed != f.folder->placed.end() &&
                    placed->second != f.file) {
                    f.folder->files.erase(f.name.wide());
                    f.name = numbered(f.folder, f.name, fork_type::data);
                }
            }
            try {
                handle(f.folder).rename(f.temporary, handle(f.folder), f.name, true);
            } catch (const io::exception& e) {
                // A name the system refuses is repaired, and numbered when
                // that one is taken.
                io::item late = name_probe(f.name);
                if (io::in_use(e) || handle(f.folder).status(f.name).kind != io::entry_kind::missing ||
                    !late.repair_names())
                    throw;
                f.name = numbered(f.folder, late.path().last(), fork_type::data);
                if (!handle(f.folder).rename(f.temporary, handle(f.folder), f.name, false)) throw;
            }
            io::entry_status now = handle(f.folder).status(f.name);
            if (now.kind == io::entry_kind::file) f.folder->placed.insert_or_assign({now.device, now.entry}, f.file);
            f.folder->files.insert_or_assign(f.name.wide(), f.file);
            return true;
        } catch (const io::exception& e) {
            if (!io::in_use(e) || callbacks_ == nullptr) throw;
            switch (callbacks_->file_in_use(path)) {
            case client::in_use_choice::retry: continue;
            case client::in_use_choice::skip:
                try {
                    handle(f.folder).remove_file(f.temporary);
                } catch (const io::exception&) {
                    // Held open itself: it stays under its hidden name,
                    // never the final one, and the run goes on.
                }
                f.temporary = any::string();
                return false;
            case client::in_use_choice::cancel: throw;
            }
        }
    }
}

void disk_target::block_checked(const block_info&) {
    std::vector<io::path> placed;
    std::size_t done = 0;
    try {
        for (; done < block_files_.size(); ++done) {
            begun_fork& f = block_files_[done];
            if (place(f)) placed.push_back(path_of(f.folder, f.name));
        }
    } catch (...) {
        // What was placed stays: its block was checked. The others go.
        block_files_.erase(block_files_.begin(), block_files_.begin() + static_cast<std::ptrdiff_t>(done));
        remove_broken_files();
        forget_block();
        if (callbacks_ != nullptr && !placed.empty()) callbacks_->files_placed(placed);
        throw;
    }
    forget_block();
    if (callbacks_ != nullptr && !placed.empty()) callbacks_->files_placed(placed);
}

void disk_target::link_named(const entry& link) {
    un::check_cancel();
    if (selected_ && !selected_(link)) return;
    links_.emplace_back(record_of(link.parent), &link);
}

io::item_metadata disk_target::metadata_of(const entry& e, bool final) const {
    io::item_metadata m = e.properties.metadata();
    const item_properties& p = e.properties;
    if (rules_.extended_attributes) m.extended = p.extended;
    if (rules_.owners && p.has(property::permissions) && p.permissions.user && p.permissions.group) {
        m.owner_present = true;
        m.user = *p.permissions.user;
        m.group = *p.permissions.group;
        if (!rules_.numeric_owners) {
            // The names first: the same user may have another number here.
            if (rules_.user_id != nullptr && !p.owner_name.empty())
                if (std::optional<std::uint32_t> u = rules_.user_id(p.owner_name)) m.user = *u;
            if (rules_.group_id != nullptr && !p.group_name.empty())
                if (std::optional<std::uint32_t> g = rules_.group_id(p.group_name)) m.group = *g;
        }
    }
    if (rules_.exact_modes && m.permissions_present) {
        m.permissions &= (rules_.set_ids ? 07777u : 0777u) & ~rules_.mask;
        // A folder keeps its owner's access until everything is in it.
        if (final || !e.directory) m.rule = io::item_metadata::mode_rule::exact;
    }
    return m;
}

void disk_target::walk_ended() {
    for (const auto& [folder, link] : links_) {
        un::check_cancel();
        make(folder);
        make_link(folder, *link);
        folder->linked = true;
    }
    // The folders' own modes once they are filled, deepest first (each was
    // made after the one it lies in); and the time of one a link went
    // into, which the folder's last entry gave it.
    if (rules_.exact_modes) {
        for (folder_record& f : records_)
            if (f.pending == nullptr && f.named != nullptr) handle(&f).store_metadata(metadata_of(*f.named, true));
        return;
    }
    for (folder_record& f : records_)
        if (f.linked && f.named != nullptr) handle(&f).store_metadata(metadata_of(*f.named, true));
}

void disk_target::make_link(folder_record* folder, const entry& link) {
    any::string name = link.name();
    {
        io::item probe = name_probe(name);
        if (probe.name_needs_early_repair() && probe.repair_names()) name = probe.path().last();
    }
    const io::path path = path_of(folder, name);
    try {
        const io::entry_kind there = handle(folder).status(name).kind;
        // An old link gives way (nothing is lost); anything else stays.
        if (there == io::entry_kind::link) {
            handle(folder).remove_file(name);
        } else if (there != io::entry_kind::missing) {
            if (callbacks_ != nullptr) callbacks_->link_not_made(path, "the name is taken");
            return;
        }
        if (link.hard_target != nullptr) {
            // The name the file got in its folder (numbered, maybe).
            folder_record* from = record_of(link.hard_target->parent);
            const std::u16string* placed_name = nullptr;
            for (const auto& [placed, file] : from->files)
                if (file == link.hard_target) {
                    placed_name = &placed;  // the data fork's name sorts before "<name>.rsrc"
                    break;
                }
            if (placed_name == nullptr || from->pending != nullptr) {
                if (callbacks_ != nullptr)
                    callbacks_->link_not_made(path, "the file it names again (" +
                                                        any::message_text(link.hard_target->relative_path()) +
                                                        ") was not extracted");
                return;
            }
            // Two folders at once: the source's own handle, opened from its
            // parent's (the tree may close one it holds as it opens another).
            io::folder own;
            if (from != &top_) own = handle(from->parent).open_folder(tree_.name(from->node));
            const io::folder& source = from == &top_ ? handle(&top_) : own;
            try {
                handle(folder).make_hard_link(source, any::string(*placed_name), name);
            } catch (const io::exception&) {
                // A file system that links nothing gets a copy.
                copy_file(source, any::string(*placed_name), folder, name, *link.hard_target);
            }
            return;
        }
        handle(folder).make_link(name, link.properties.link_target);
        const io::item_metadata m = metadata_of(link, true);
        if (m.owner_present) handle(folder).set_entry_owner(name, m.user, m.group);
        if (link.properties.has(property::modified)) handle(folder).set_entry_time(name, link.properties.modified);
    } catch (const io::exception& e) {
        if (callbacks_ == nullptr) throw;
        // The reason alone: the path the message names may be a staging
        // folder's, and the client names the link itself.
        std::string reason = e.what();
        if (const std::size_t semicolon = reason.rfind("; "); semicolon != std::string::npos) {
            reason.erase(0, semicolon + 2);
            const std::size_t digits = reason.find_first_not_of("0123456789");
            if (digits != 0 && digits != std::string::npos && reason[digits] == ' ') reason.erase(0, digits + 1);
        } else if (const std::size_t colon = reason.rfind(": "); colon != std::string::npos) {
            reason.erase(0, colon + 2);
        }
        callbacks_->link_not_made(path, reason);
    }
}

void disk_target::copy_file(const io::folder& source, const any::string& from, folder_record* folder,
                            const any::string& name, const entry& file) {
    io::file in(path_of(folder, name)), out(path_of(folder, name));
    source.open_file(from, in.data());
    // Written under a temporary name and renamed once complete, as files
    // of the archive are.
    const any::string temporary = handle(folder).create_temporary_file(out.data());
    try {
        std::vector<std::uint8_t> buffer(buffer_size);
        while (const std::uint32_t n = in.data().read(buffer.data(), buffer_size)) out.data().write(buffer.data(), n);
        in.data().close(false);
        out.data().store_metadata(metadata_of(file, true));
        out.data().close(true);
        if (!handle(folder).rename(temporary, handle(folder), name, false))
            throw io::exception(text_of(path_of(folder, name)) + " was taken meanwhile", where, 0);
    } catch (...) {
        out.data().close(false);
        try {
            handle(folder).remove_file(temporary);
        } catch (...) {
        }
        throw;
    }
}

void disk_target::forget_block() noexcept {
    for (const begun_fork& f : block_files_) f.folder->folded.clear();
    block_files_.clear();
}

void disk_target::remove_broken_files() noexcept {
    try {
        std::size_t removed = 0, left = 0, kept = 0;
        io::path first_removed, first_left;
        for (const begun_fork& f : block_files_) {
            if (f.replaces) ++kept;
            if (f.temporary.wide().empty()) continue;
            try {
                handle(f.folder).remove_file(f.temporary);
                if (removed++ == 0) first_removed = path_of(f.folder, f.name);
            } catch (...) {
                if (left++ == 0) first_left = path_of(f.folder, f.temporary);
            }
            // The name is free again, or the file of an earlier block's.
            if (f.previous != nullptr)
                f.folder->files.insert_or_assign(f.name.wide(), f.previous);
            else
                f.folder->files.erase(f.name.wide());
        }
        auto files = [](std::size_t n) { return std::to_string(n) + " incomplete or unchecked " + (n == 1 ? "file" : "files"); };
        std::string note;
        if (removed != 0) note = "Removed " + files(removed) + ", the first: " + text_of(first_removed);
        if (left != 0)
            note += (note.empty() ? "Could not remove " : "; could not remove ") + files(left) +
                    ", the first: " + text_of(first_left);
        if (kept != 0 && !note.empty())
            note += kept == 1 ? "; the existing file was kept as it was" : "; existing files were kept as they were";
        if (failure_note_.empty()) failure_note_ = std::move(note);  // the first failure's
    } catch (...) {
        // The failure that brought us here is the one to report.
    }
}

void disk_target::block_failed(const block_info& block) noexcept {
    try {
        std::set<const entry*> files;
        for (const fork_piece& piece : block.pieces) files.insert(piece.file);
        if (!files.empty() && failed_block_.empty()) {  // the first failed block's
            const std::string first = any::message_text(block.pieces.front().file->relative_path());
            failed_block_ = files.size() == 1 ? "the failed block held 1 file: " + first
                                              : "the failed block held " + std::to_string(files.size()) +
                                                    " files, the first: " + first;
        }
    } catch (...) {
        // The failure that brought us here is the one to report.
    }
    skipped_ = false;
    close_open();
    if (block_files_.empty()) return;
    (this->*dispose_broken_)();
    forget_block();
}

}  // namespace format::velk
