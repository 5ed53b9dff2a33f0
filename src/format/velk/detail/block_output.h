// Cuts a data block's decoded bytes into the pieces of its forks and hands
// each piece to the walk's events, which say where its bytes go (a file,
// or nothing when the archive is only tested).
//
// Pieces are taken back to back, in the order given (the walk orders them
// by offset), each as long as its record says. A piece is begun when its
// first byte arrives, so a decoding that fails at its start begins none.
#pragma once

#include <cstdint>
#include <vector>

#include "format/velk/walk.h"
#include "stream/multi_output.h"

namespace format::velk {

class block_output : public stream::multi_output {
public:
    block_output(walk_events& events, const std::vector<fork_piece>& pieces);

    // `type`, when it is data or resource; else raises "unknown fork type".
    static std::uint32_t checked_fork_type(std::uint32_t type);

    using stream::multi_output::write;

    void start() override;
    void next_file() override;
    // Completes the piece being written and begins and ends the pieces of
    // size 0 that follow it. Raises when the data ended before every piece
    // was full.
    void finish() override;
    // The block failed: the piece being written still takes what reaches
    // it, and no further piece is begun (a write-behind buffer still
    // empties itself into this output while the failure travels).
    void abandon() noexcept { done_ = true; }

private:
    void open(std::size_t index);
    void complete();

    walk_events& events_;
    const std::vector<fork_piece>& pieces_;
    std::size_t index_ = 0;  // the piece that is open or next
    bool open_ = false;      // a piece is being written
    bool done_ = false;
};

}  // namespace format::velk
