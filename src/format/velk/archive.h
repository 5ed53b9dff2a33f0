// The archive reader: walks the element sequence once and builds the
// directories and files it describes below a destination folder.
//
// Elements refer to each other only backwards; a reference that the walk
// cannot resolve against what it has read is an error ("bad/forward ...").
// Directories are created when their catalog entry arrives, files when the
// block carrying their forks arrives. Names never leave the destination.
#pragma once

#include "format/velk/tree.h"

namespace io {
class directory;
}

namespace format::velk {

class archive : public tree {
public:
    archive(io::file& source, client* callbacks);
    ~archive() override;

    // Opens the archive (sequentially when `sequential`, else for random
    // access) and extracts everything below `destination`.
    void extract(io::directory& destination, bool sequential);
    // Extracts from an opened archive.
    void walk(io::directory& destination);
};

}  // namespace format::velk
