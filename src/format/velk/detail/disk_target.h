// Extraction's end of the walk: makes the folders and files that the walk
// reports, below a destination folder.
//
// A folder is created (with its parent, when missing) as its catalog entry
// arrives and given its properties; a file is announced to the client
// (begin_file: the overwrite question), created (emptied when it exists)
// when its piece begins, and closed and given its properties when the
// piece ends. A name the system refuses is repaired by io, and what lies
// below a folder goes below the name it really got.
//
// Nothing below the destination is followed: a link on the way to an item,
// or in place of a folder, stops the run ("<path> is a link; not
// followed"); a link in place of a file is replaced, never written
// through. A folder in place of a file stops the run too. A name that the
// system would take for another place is repaired before the client is
// asked about it; when it then names a file made earlier in this run, the
// client chooses (name_taken) instead of the first being overwritten.
//
// A block's files are confirmed only by its check at the block's end. When
// a block fails (damage, a wrong passphrase, Cancel, a refused question),
// the files this run began in it are incomplete or unconfirmed: they are
// removed, so that no such file stays under its real name; with
// keep_broken they are renamed to "<name>.broken" instead.
//
// With a selection, a file outside it goes nowhere (without a question),
// and a folder outside it is made only when a selected file or folder
// below it is, with its properties then.
#pragma once

#include <forward_list>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "format/velk/walk.h"
#include "io/item.h"
#include "io/fork_stream.h"
#include "stream/counting_output.h"

namespace format::velk {

class client;

class disk_target : public walk_events {
public:
    struct keep_broken_t {};
    static constexpr keep_broken_t keep_broken{};

    // `callbacks` may be null: nothing is then announced. The files of a
    // failed block are removed; with keep_broken they are renamed. (The
    // second is in an object of its own: the stub never keeps them.)
    disk_target(io::directory& destination, client* callbacks, entry_selection selected = {});
    disk_target(io::directory& destination, client* callbacks, keep_broken_t, entry_selection selected = {});
    ~disk_target() override;

    void folder_named(const entry& folder) override;
    void block_begun(const block_info& block) override;
    stream::output& fork_begun(const fork_piece& piece) override;
    void fork_ended(const fork_piece& piece) override;
    void block_checked(const block_info& block) override;
    void block_failed(const block_info& block) noexcept override;

    // After a failed block: what became of its files, as a sentence for
    // the error ("Removed 2 incomplete or unchecked files, the first: ...",
    // with keep_broken "Kept 2 incomplete or unchecked files as
    // <name>.broken, the first: ..."); empty when it had begun none.
    const std::string& failure_note() const noexcept { return failure_note_; }

private:
    // A folder as made: the one it lies in (null: the destination) and the
    // name it really got. Each keeps one name, not a path, so that a deep
    // chain costs memory in proportion to its depth, not its square; the
    // files this run made in it are kept by name too.
    struct made_folder {
        made_folder* parent;
        any::string name;
        std::map<std::u16string, const entry*> files;  // by the fork file's name
        const entry* pending = nullptr;                // not made yet: the entry to make it from
    };
    // A file begun in the current block, by the name it really got.
    struct begun_file {
        made_folder* folder;
        any::string name;
    };

    using settle_files = void (disk_target::*)() noexcept;
    disk_target(io::directory& destination, client* callbacks, settle_files settle, entry_selection selected);

    made_folder* made_for(const entry* folder) const;
    // Makes `folder` and those above it that are only pending.
    void make(made_folder* folder);
    void create(made_folder* folder, const entry& named);
    io::path path_of(const made_folder* folder) const;
    io::fork& fork_of(std::uint32_t type) { return type == fork_type::data ? file_.data() : file_.resource(); }
    // The entry that made a file of `fork`'s name in `folder` earlier in
    // this run, when another entry than `file` did.
    const entry* made_before(const made_folder* folder, const io::fork& fork, const entry* file) const;
    // A path as the failure notes show it.
    static std::string text_of(const io::path& p);
    static constexpr unsigned conflict_limit = 999;

    void keep_broken_files() noexcept;
    void remove_broken_files() noexcept;

    io::directory& destination_;
    client* callbacks_;
    settle_files settle_;  // what becomes of a failed block's files
    entry_selection selected_;
    std::vector<begun_file> block_files_;  // the files begun in the current block
    std::string failure_note_;
    made_folder top_{nullptr, {}, {}, nullptr};                   // the destination itself
    std::forward_list<made_folder> made_folders_;          // stable addresses
    std::map<const entry*, made_folder*> folders_;         // where each folder entry was made
    // By folder id: what was asked for (the folder it goes in, the name)
    // and what was made.
    struct request {
        made_folder* parent;
        any::string name;
        made_folder* made;
    };
    std::map<std::uint64_t, request> made_;
    io::file file_;                             // the file being written
    io::fork* open_ = nullptr;                  // its fork, while a piece is open
    stream::random::fork_output data_stream_;
    stream::random::fork_output resource_stream_;
    stream::counting_output discard_;  // the bytes of a skipped fork
    bool skipped_ = false;             // the open piece goes to discard_
};

}  // namespace format::velk
