// Extraction's end of the walk: makes the folders and files that the walk
// reports, below a destination folder.
//
// A folder is created (with its parent, when missing) as its catalog entry
// arrives and given its properties; a file is announced to the client
// (begin_file: the overwrite question), created (emptied when it exists)
// when its piece begins, and closed and given its properties when the
// piece ends. A name the system refuses is repaired by io, and what lies
// below a folder goes below the name it really got.
#pragma once

#include <map>

#include "format/velk/walk.h"
#include "io/item.h"
#include "stream/fork_stream.h"

namespace format::velk {

class client;

class disk_target : public walk_events {
public:
    // `callbacks` may be null: nothing is then announced.
    disk_target(io::directory& destination, client* callbacks);
    ~disk_target() override;

    void folder_named(const entry& folder) override;
    stream::output& fork_begun(const fork_piece& piece) override;
    void fork_ended(const fork_piece& piece) override;
    void block_failed(const block_info& block) noexcept override;

private:
    const io::path& folder_path(const entry* folder) const;
    io::fork& fork_of(std::uint32_t type) { return type == fork_type::data ? file_.data() : file_.resource(); }

    io::directory& destination_;
    client* callbacks_;
    std::map<const entry*, io::path> folders_;  // where each folder entry was made
    io::file file_;                             // the file being written
    io::fork* open_ = nullptr;                  // its fork, while a piece is open
    stream::random::fork_output data_stream_;
    stream::random::fork_output resource_stream_;
};

}  // namespace format::velk
