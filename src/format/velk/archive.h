// The archive reader: walks the element sequence once and reports what it
// describes to a walk_events (walk.h), which extracts, tests or lists.
//
// Elements refer to each other only backwards; a reference that the walk
// cannot resolve against what it has read is an error ("bad/forward ...").
// Names are checked when their catalog entry is read: each stays one
// component below its folder.
#pragma once

#include "format/velk/tree.h"
#include "format/velk/walk.h"
#include "io/folder.h"
#include "io/item.h"

namespace format::velk {

class disk_target;

class archive : public tree {
public:
    archive(io::file& source, client* callbacks, const decoding_options& decoding = {});
    // From a stream (tree.h: one that reads forward only opens once).
    archive(stream::input& source, client* callbacks, const decoding_options& decoding = {});
    ~archive() override;

    // Opens the archive (sequentially when `sequential`, else for random
    // access) and extracts everything below `destination`, which is opened
    // first (links followed up to it: it is the place chosen) and is then
    // the only way in: nothing below it is reached through a link. With
    // keep_broken the files of a failed block stay, as "<name>.broken".
    // Every element header is read and checked whatever `selected` leaves
    // out; a block that holds no selected file is stepped over undecoded.
    // (Inline: a caller that always opens sequentially links no
    // random-access opening.)
    walk_totals extract(io::directory& destination, bool sequential, bool keep_broken = false,
                        const entry_selection& selected = {}) {
        open(sequential);
        return walk(io::folder::open(destination.path()), keep_broken, selected);
    }
    // The same below a folder already open.
    walk_totals extract(io::folder destination, bool sequential, bool keep_broken = false,
                        const entry_selection& selected = {}) {
        open(sequential);
        return walk(std::move(destination), keep_broken, selected);
    }
    // Extracts from an opened archive. (Inline: a caller that never keeps
    // broken files links no code that keeps them.)
    walk_totals walk(io::directory& destination, bool keep_broken = false, const entry_selection& selected = {}) {
        return walk(io::folder::open(destination.path()), keep_broken, selected);
    }
    walk_totals walk(io::folder destination, bool keep_broken = false, const entry_selection& selected = {}) {
        return keep_broken ? walk_keeping_broken(std::move(destination), selected)
                           : walk_removing_broken(std::move(destination), selected);
    }
    // Walks an opened archive to its end element, reporting to `events`.
    // With block_data::skip no block is decoded: nothing is asked for
    // (but an archive-wide passphrase at the opening) and no check value
    // of block data is compared.
    walk_totals walk(walk_events& events, block_data data);

    // After an extraction that failed in a block: the files that block
    // held ("the failed block held 12 files, the first: src/a.txt"), for
    // a caller that words its own message; empty otherwise.
    const std::string& failed_block() const noexcept { return failed_block_; }

private:
    void open(bool sequential) {
        if (sequential)
            open_sequential();
        else
            open_random_access();
    }
    walk_totals walk_removing_broken(io::folder destination, const entry_selection& selected);
    walk_totals walk_keeping_broken(io::folder destination, const entry_selection& selected);
    // Walks into `target`; a failure carries what became of the files of
    // the block that failed.
    walk_totals walk_into(disk_target& target);

    std::string failed_block_;
};

}  // namespace format::velk
