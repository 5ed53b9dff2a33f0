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

namespace io {
class directory;
}

namespace format::velk {

class archive : public tree {
public:
    archive(io::file& source, client* callbacks);
    ~archive() override;

    // Opens the archive (sequentially when `sequential`, else for random
    // access) and extracts everything below `destination`. With
    // keep_broken the files of a failed block stay, as "<name>.broken".
    // Every element is read and checked whatever `selected` leaves out.
    // (Inline: a caller that always opens sequentially links no
    // random-access opening.)
    walk_totals extract(io::directory& destination, bool sequential, bool keep_broken = false,
                        const entry_selection& selected = {}) {
        if (sequential)
            open_sequential();
        else
            open_random_access();
        return walk(destination, keep_broken, selected);
    }
    // Extracts from an opened archive.
    walk_totals walk(io::directory& destination, bool keep_broken = false, const entry_selection& selected = {});
    // Walks an opened archive to its end element, reporting to `events`.
    // With block_data::skip no block is decoded: nothing is asked for
    // (but an archive-wide passphrase at the opening) and no check value
    // of block data is compared.
    walk_totals walk(walk_events& events, block_data data);
};

}  // namespace format::velk
