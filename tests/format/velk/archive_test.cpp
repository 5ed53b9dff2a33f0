// Whole archives extracted through the reader.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "format/exception.h"
#include "support/temp_dir.h"

namespace format::velk::test {
namespace {

using map = std::map<std::string, std::string>;

// A folder (id 1) holding a file (id 2) whose 5 bytes travel in block 7.
std::string folder_and_file(bool file_entry_first = false, const codec_list& block_codecs = {}) {
    return plain_archive([&](writer& w) {
        w.element(element_spec(kind::directory).with(attribute::id, 1)
                      .with(attribute::index, file_entry_first ? 1 : 0));
        w.element(element_spec(kind::file).with(attribute::id, 2).with(attribute::parent, 1)
                      .with(attribute::index, file_entry_first ? 0 : 1));
        w.fork(element_spec(kind::fork).with(attribute::parent, 2).with(attribute::block, 7)
                   .with(attribute::offset, 0).with(attribute::size, 5),
               fork_type::data);
        property_block dir = property_block().name("docs");
        property_block file = property_block().name("a.txt");
        write_catalog(w, 1, file_entry_first ? std::vector{file, dir} : std::vector{dir, file});
        write_block(w, 7, "hello", block_codecs);
    });
}

TEST(archive, extracts_a_folder_and_its_file) {
    for (bool file_first : {false, true}) {
        velmora::test::temp_dir dir;
        try {
            extract(folder_and_file(file_first), dir / "out");
        } catch (const un::exception& e) {
            FAIL() << e.where() << ": " << e.what();
        }
        EXPECT_EQ(snapshot(dir / "out"), (map{{"docs", "/"}, {"docs/a.txt", "hello"}}));
    }
}

}  // namespace
}  // namespace format::velk::test
