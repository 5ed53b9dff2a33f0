// The progress bar's share: files and bytes, whichever is further, never
// back.
#include "app/progress_share.h"

#include <gtest/gtest.h>

namespace velmora::self {
namespace {

// 2000 files of 100 bytes behind a stub of 340 KB: the bytes alone leave the
// bar where the first report put it; the files move it from the start.
TEST(progress_share, many_small_files_move_the_bar_from_the_first_files) {
    const std::uint64_t stub = 340u << 10, archive = 60u << 10;
    progress_share share(stub + archive);
    EXPECT_EQ(share.percent(), 0u);
    EXPECT_EQ(share.file_begun(1, 2000), 0u);
    EXPECT_EQ(share.file_begun(41, 2000), 2u);
    EXPECT_EQ(share.read_to(stub + 4096), 86u);  // the stub's share comes with the first report
    EXPECT_EQ(share.file_begun(1801, 2000), 90u);
    EXPECT_EQ(share.read_to(stub + archive), 100u);
}

// Bytes ahead of files (a few large ones) lead; a file count that grows as
// the walk goes on is no total, and the bar holds until the bytes pass it.
TEST(progress_share, never_goes_back) {
    progress_share share(1000);
    EXPECT_EQ(share.read_to(500), 50u);
    EXPECT_EQ(share.file_begun(2, 10), 50u);
    EXPECT_EQ(share.file_begun(9, 10), 80u);
    EXPECT_EQ(share.file_begun(10, 30), 80u);  // more files named: the count was not the archive's
    EXPECT_EQ(share.file_begun(30, 30), 80u);
    EXPECT_EQ(share.read_to(600), 80u);
    EXPECT_EQ(share.read_to(900), 90u);
    EXPECT_EQ(share.read_to(5000), 100u);  // past the end: clamped
}

TEST(progress_share, degenerate_totals) {
    progress_share empty(0);
    EXPECT_EQ(empty.read_to(0), 0u);
    EXPECT_EQ(empty.file_begun(1, 0), 0u);
    EXPECT_EQ(empty.file_begun(0, 5), 0u);
    progress_share huge(UINT64_MAX);
    EXPECT_EQ(huge.read_to(UINT64_MAX / 2), 50u);
    EXPECT_EQ(huge.read_to(UINT64_MAX), 100u);
}

}  // namespace
}  // namespace velmora::self
