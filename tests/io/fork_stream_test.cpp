/*
 * Checks the stream classes that read and write through an io::fork. A stream keeps no position of
 * its own: seeking, skipping and unreading move the fork, which copies of a stream therefore
 * share. The test opens or creates the fork before building a stream on it and closes it itself
 * afterwards.
 */
#include "io/fork_stream.h"

#include <gtest/gtest.h>

#include "io/item.h"
#include "io_support.h"
#include "support/temp_dir.h"

namespace {

using velmora::test::read_file;
using velmora::test::to_io;
using velmora::test::write_file;

class fork_stream_test : public ::testing::Test {
protected:
    fork_stream_test() : file(to_io(dir / "f")) {}
    // Declared before `file`, whose path is built from it, so it is constructed first and
    // destroyed last.
    velmora::test::temp_dir dir;
    io::file file;
};

TEST_F(fork_stream_test, input_skips_and_gives_back_by_moving_the_fork) {
    write_file(dir / "f", "0123456789");
    file.data().open();
    stream::random::fork_input in(file.data());
    EXPECT_EQ(in.size(), 10u);
    in.seek(8);
    // Only two of the ten bytes lie beyond position 8, so the skip stops at the end.
    EXPECT_EQ(in.skip(5), 2u);
    EXPECT_EQ(in.position(), 10u);
    EXPECT_EQ(in.get(), -1);
    // Only the count matters: the fork moves from 10 back to 7, and the next get reads '7' from
    // the file, not 'x'.
    in.unread("xyz", 3);
    EXPECT_EQ(in.position(), 7u);
    EXPECT_EQ(file.data().position(), 7u);
    EXPECT_EQ(in.get(), '7');

    char buffer[4] = {};
    in.seek(0);
    EXPECT_EQ(in.read(nullptr, 4), 0u);
    EXPECT_EQ(file.data().position(), 0u) << "a null buffer does not touch the fork";
    EXPECT_EQ(in.read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    file.data().close();
}

TEST_F(fork_stream_test, output_writes_seeks_and_shrinks) {
    file.create(false);
    {
        stream::random::fork_output out(file.data());
        out.write(std::string("abcdef"));
        out.put('g');
        out.write("hij", 3);
        // A null buffer writes nothing, so the total stays 6 + 1 + 3 = 10.
        out.write(nullptr, 5);
        EXPECT_EQ(out.position(), 10u);
        EXPECT_EQ(out.size(), 10u);
        out.seek(2);
        out.put('C');
        out.resize(5);
        EXPECT_EQ(out.size(), 5u);
        EXPECT_EQ(out.position(), 3u);

        out.mark = 3;
        stream::random::fork_output copy(out);
        EXPECT_EQ(copy.mark, 3u);
        copy.seek(5);
        copy.fill(2, 'z');
        EXPECT_EQ(out.position(), 7u) << "copies share the fork's position";
    }
    EXPECT_TRUE(file.data().is_open()) << "the streams leave the fork to its owner";
    file.data().close();
    // "abCde" is left from the cut to five bytes, and the copy's fill added "zz".
    EXPECT_EQ(read_file(dir / "f"), "abCdezz");
}

}  // namespace
