#include "format/velk/block_output.h"

#include <gtest/gtest.h>

#include "format/velk/archive.h"
#include "format/velk/element.h"
#include "fixtures.h"
#include "stream/exception.h"
#include "support/temp_dir.h"

namespace format::velk::test {
namespace {

// A block that fails while its write-behind buffer still holds bytes: the
// buffer empties itself into the output as the failure travels. The file
// being written keeps what reaches it; the files after it are neither
// announced (no overwrite question during the unwinding) nor created.
TEST(block_output, an_abandoned_block_begins_no_further_file) {
    velmora::test::temp_dir dir;
    const std::string archive = plain_archive([](writer&) {});
    velmora::test::write_file(dir / "a.velk", archive);
    io::file source(to_path(dir / "a.velk"));
    source.data().open();
    recording_client client(source);

    file_element a{element_header{}}, b{element_header{}};
    a.path = to_path(dir / "a");
    b.path = to_path(dir / "b");
    block_output out(client.reader(), fork_type::data);
    out.add({&a, 0, 3});
    out.add({&b, 3, 3});
    out.start();
    out.write("xy", 2);
    out.abandon();
    try {
        out.write("zwv", 3);
        ADD_FAILURE() << "wrote past the abandoned piece";
    } catch (const stream::exception& e) {
        EXPECT_EQ(e.what(), "I have run out of files to write");
    }
    EXPECT_EQ(client.begun.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir / "b"));
    source.data().close(false);
}

}  // namespace
}  // namespace format::velk::test
