#include "format/velk/detail/block_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream/exception.h"
#include "stream/counting_output.h"

namespace format::velk::test {
namespace {

// Records which pieces began and ended; every piece writes into one buffer.
struct recording_events : walk_events {
    stream::output& fork_begun(const fork_piece& piece) override {
        log.push_back("begin " + std::to_string(piece.offset));
        return bytes;
    }
    void fork_ended(const fork_piece& piece) override { log.push_back("end " + std::to_string(piece.offset)); }

    std::vector<std::string> log;
    stream::counting_output bytes;
};

// A block that fails while its write-behind buffer still holds bytes: the
// buffer empties itself into the output as the failure travels. The piece
// being written takes what reaches it; the pieces after it are never begun
// (no overwrite question during the unwinding).
TEST(block_output, an_abandoned_block_begins_no_further_piece) {
    recording_events events;
    const std::vector<fork_piece> pieces{{nullptr, fork_type::data, 0, 3}, {nullptr, fork_type::data, 3, 3}};
    block_output out(events, pieces);
    out.start();
    out.write("xy", 2);
    out.abandon();
    try {
        out.write("zwv", 3);
        ADD_FAILURE() << "wrote past the abandoned piece";
    } catch (const stream::exception& e) {
        EXPECT_EQ(e.what(), "I have run out of files to write");
    }
    EXPECT_EQ(events.log, std::vector<std::string>{"begin 0"});
}

TEST(block_output, empty_pieces_after_the_last_byte_are_begun_and_ended) {
    recording_events events;
    const std::vector<fork_piece> pieces{{nullptr, fork_type::data, 0, 0},
                                         {nullptr, fork_type::data, 1, 2},
                                         {nullptr, fork_type::data, 2, 0}};
    block_output out(events, pieces);
    out.start();
    out.write("ab", 2);
    out.finish();
    EXPECT_EQ(events.log, (std::vector<std::string>{"begin 0", "end 0", "begin 1", "end 1", "begin 2", "end 2"}));
}

}  // namespace
}  // namespace format::velk::test
