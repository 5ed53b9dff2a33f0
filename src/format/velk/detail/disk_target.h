// Extraction's end of the walk: makes the folders and files that the walk
// reports, below a destination folder.
//
// Everything is done through folder handles (io::folder): the destination
// is opened once, and every folder below it is made and entered by name
// relative to its parent's handle, never through a link, whatever another
// process swaps in meanwhile. Only a bounded number of handles stays open
// (io::folder_tree), and no step walks the path from the top: a file a
// thousand folders deep costs what one at the top costs. Paths are built
// only for messages and for the client's questions.
//
// A folder is made as its catalog entry arrives and given its properties.
// A file is announced to the client (begin_file: the overwrite question,
// with what the folder holds under that name) when its piece begins, and
// written under a fresh temporary name in its own folder; its properties
// go on through the open handle before it is closed. Once the block's
// check has passed, each of its files is renamed over its final name in
// one step: an old file of that name is replaced as a name (another hard
// link of it keeps its contents), never written into or lost.
//
// A link in place of a folder stops the run ("<path> is a link; not
// followed"); a link in place of a file is replaced, never written
// through. A folder in place of a file stays; the client chooses whether
// the run goes on without that file (folder_in_the_way) or stops. A name
// that the system would take for another place is repaired before the client is
// asked about it; when it then names a file of this run (made before, or
// coming in the same block, or the same name to a system that folds
// case), the client chooses (name_taken) instead of the first being
// overwritten.
//
// When a block fails (damage, a wrong passphrase, Cancel, a refused
// question, any error), its temporary files are removed, so that every old
// file stays exactly as it was and no unchecked file appears under a real
// name; with keep_broken they are renamed to "<name>.broken" instead. Files
// of blocks checked before stay in place.
//
// With a selection, a block that holds no selected file is not decoded at
// all (wants_data); in a block that is, a file outside it goes nowhere
// (without a question). A folder outside it is made only when a selected
// file or folder below it is, with its properties then.
#pragma once

#include <forward_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "format/velk/client.h"
#include "format/velk/walk.h"
#include "io/folder.h"
#include "io/fork_stream.h"
#include "io/item.h"
#include "stream/counting_output.h"

namespace format::velk {

class client;

class disk_target : public walk_events {
public:
    struct keep_broken_t {};
    static constexpr keep_broken_t keep_broken{};

    // `destination` is the open folder everything goes below; `callbacks`
    // may be null: nothing is then announced. The files of a failed block
    // are removed; with keep_broken they are renamed. (The second is in an
    // object of its own: the stub never keeps them.)
    disk_target(io::folder destination, client* callbacks, entry_selection selected = {});
    disk_target(io::folder destination, client* callbacks, keep_broken_t, entry_selection selected = {});
    ~disk_target() override;

    void folder_named(const entry& folder) override;
    void file_named(const entry&) override { ++files_named_; }
    void link_named(const entry& link) override;
    void walk_ended() override;
    void block_begun(const block_info& block) override;
    bool wants_data(const block_info& block) override;
    bool wants_data_ahead(const block_info& block) override;
    // With keep_broken, or when the client asks: the walk goes on past a
    // damaged block.
    bool goes_on_after_damage() const override { return go_on_ || rules_.past_damage; }
    stream::output& fork_begun(const fork_piece& piece) override;
    void fork_ended(const fork_piece& piece) override;
    void block_checked(const block_info& block) override;
    void block_failed(const block_info& block) noexcept override;

    // After a failed block: what became of its files, as a sentence for
    // the error ("Removed 2 incomplete or unchecked files, the first: ...",
    // with keep_broken "Kept 2 incomplete or unchecked files as
    // <name>.broken, the first: ...", and whether old files of those names
    // were kept); empty when it had begun none.
    const std::string& failure_note() const noexcept { return failure_note_; }
    // After a failed block: which files it held, as a clause ("the failed
    // block held 12 files, the first: src/a.txt", the first by its path in
    // the archive), for a reader to find what was lost; empty when no
    // block failed.
    const std::string& failed_block() const noexcept { return failed_block_; }

    // Removes the folders this run made that are empty now, deepest first,
    // each through its parent's handle (never one that existed before or
    // holds anything); returns how many. For a run that was cancelled.
    std::size_t remove_empty_folders() noexcept;

private:
    // One folder of the archive: the one it lies in (null: the
    // destination), the name it was asked for, and, once made, its node in
    // the tree (with the name it really got) and the files this run gave
    // names in it. Each keeps one name, not a path, so that a deep chain
    // costs memory in proportion to its depth, not its square.
    struct folder_record {
        folder_record(folder_record* parent, any::string asked, const entry* pending)
            : parent(parent), asked(std::move(asked)), pending(pending) {}
        folder_record* parent;
        any::string asked;
        const entry* pending;  // not made yet: the entry to make it from
        io::folder_tree::node node = io::folder_tree::top;
        // By fork file name: the entry whose fork has that name, placed or
        // still under its temporary name.
        std::map<std::u16string, const entry*> files;
        // The same names of the current block, folded, where the folder's
        // system folds case: they reach the disk only at the block's end.
        std::map<std::u16string, const entry*> folded;
        // The files placed here by this run, by what the system tells
        // apart: another spelling of a name finds them.
        std::map<std::pair<std::uint64_t, std::uint64_t>, const entry*> placed;
        const entry* named = nullptr;  // its latest entry, for its properties
        bool linked = false;           // a link was made in it
        int folds_case = -1;  // unknown until its first temporary file
        bool made_here = false;  // this run made it (it did not exist before)
    };
    // A fork of the current block, written under a temporary name.
    struct begun_fork {
        folder_record* folder;
        const entry* file;
        any::string temporary;
        any::string name;   // the final one
        bool replaces;      // an old file of that name was there
        bool decided;       // the client chose to write over a file of this run
        const entry* previous;  // what `files` held under the name before
    };

    // What becomes of a failed block's files: remove_broken_files or
    // keep_broken_files.
    using broken_files_disposal = void (disk_target::*)() noexcept;
    // Whether the selection takes the file; asked once a block.
    bool selects(const entry& file);
    disk_target(io::folder destination, client* callbacks, broken_files_disposal dispose, entry_selection selected);

    folder_record* record_of(const entry* folder) const;
    // Makes `folder` and those above it that are only pending.
    void make(folder_record* folder);
    void create(folder_record* folder, const entry& named);
    const io::folder& handle(const folder_record* folder) { return tree_.handle(folder->node); }
    // The path of `name` in the folder, for messages and questions; the
    // last folder's path is kept, since files come folder by folder.
    io::path path_of(const folder_record* folder, const any::string& name);
    io::fork& fork_of(std::uint32_t type) { return type == fork_type::data ? file_.data() : file_.resource(); }
    // The name of `type`'s fork of the file `name`.
    static any::string fork_name(const any::string& name, std::uint32_t type);
    // The entry that took this fork name in `folder` earlier in this run
    // (or in this block), when another entry than `file` did; null when
    // the name is free for `file`.
    const entry* taken_by(folder_record* folder, const any::string& name, const entry* file);
    // Whether `name` is taken in the folder: on disk, or by a fork of the
    // current block.
    bool taken(folder_record* folder, const any::string& name);
    // A free numbered file name (io::numbered_name) for the fork `type` of
    // `name`.
    any::string numbered(folder_record* folder, const any::string& name, std::uint32_t type);
    // Gives the fork its final name (which `f` then holds); false when the
    // client had it skipped.
    bool place(begun_fork& f);
    // A path as the failure notes show it.
    static std::string text_of(const io::path& p);

    // The entry's metadata as the client's rules restore it; a folder that
    // is still to be filled (not `final`) stays open to its owner.
    io::item_metadata metadata_of(const entry& e, bool final) const;
    // Makes one link of the archive; the client hears of one not made.
    void make_link(folder_record* folder, const entry& link);
    // A hard link's copy of `file` (`from` in `source`) under `name`.
    void copy_file(const io::folder& source, const any::string& from, folder_record* folder, const any::string& name,
                   const entry& file);

    void keep_broken_files() noexcept;
    void remove_broken_files() noexcept;
    // Ends the current block's pending names and files.
    void forget_block() noexcept;
    void close_open() noexcept;

    client* callbacks_;
    client::restore_rules rules_;
    broken_files_disposal dispose_broken_;
    bool go_on_ = false;
    // For the client's progress: files named by the walk, and begun here
    // (a file's forks come one after another).
    std::uint64_t files_named_ = 0;
    std::uint64_t files_begun_ = 0;
    const entry* last_begun_ = nullptr;
    entry_selection selected_;
    std::map<const entry*, bool> block_selected_;  // the current block's answers
    io::folder_tree tree_;
    std::vector<begun_fork> block_files_;  // the forks begun in the current block
    std::string failure_note_;
    std::string failed_block_;
    // Every folder of the archive once (stable addresses), and two ways
    // to find one: by the entry that named it, and by folder id, for a
    // folder named again.
    folder_record top_{nullptr, {}, nullptr};  // the destination
    std::forward_list<folder_record> records_;
    std::map<const entry*, folder_record*> by_entry_;
    std::map<std::uint64_t, folder_record*> by_id_;
    // The links, made once every file and folder is (so that none is ever
    // in the way of one, let alone followed), in the order read.
    std::vector<std::pair<folder_record*, const entry*>> links_;
    io::file file_;              // the file being written: its path names it in messages
    io::fork* open_ = nullptr;   // its fork, while a piece is open
    stream::random::fork_output data_stream_;
    stream::random::fork_output resource_stream_;
    stream::counting_output discard_;  // the bytes of a skipped fork
    bool skipped_ = false;             // the open piece goes to discard_
    // The last folder whose path was built, and that path.
    const folder_record* path_folder_ = nullptr;
    io::path folder_path_;
};

}  // namespace format::velk
