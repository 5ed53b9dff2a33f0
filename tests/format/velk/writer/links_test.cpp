// Links in an archive: elements of a kind that readers without links step
// over, and what the reader makes of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "any/string.h"
#include "format/exception.h"
#include "format/velk/archive.h"
#include "format/velk/client.h"
#include "format/velk/detail/element.h"
#include "format/velk/element_header.h"
#include "format/velk/tree.h"
#include "format/velk/writer/archive_builder.h"
#include "format/velk/writer/writer.h"
#include "io/fork_stream.h"
#include "io/item.h"
#include "stream/binary_input.h"
#include "stream/vector_output.h"
#include "support/io_path.h"
#include "support/temp_dir.h"

namespace format::velk {
namespace {

namespace fs = std::filesystem;
using velmora::test::read_file;
using velmora::test::to_path;
using velmora::test::write_file;

// A folder d with a file f, and, when `links`, d/l -> f and h, another
// name of d/f, at the top.
std::string archive_of(bool links) {
    archive_builder b;
    const std::uint64_t d = b.add_directory(0, property_block().name("d"));
    const std::uint64_t f = b.add_file(d, property_block().name("f"));
    b.add_fork(f, fork_type::data, 8, [](stream::output& out) { out.write(std::string("contents")); });
    if (links) {
        b.add_link(d, property_block().name("l").modified(io::unix_epoch + 3600 * io::ticks_per_second).link_target("f"));
        b.add_link(0, property_block().name("h").hard_link(f));
    }
    archive_builder::options o;
    o.block_codecs = o.catalog_codecs = {codec::crc32()};
    std::vector<std::uint8_t> bytes;
    {
        stream::vector_output out(bytes, 0);
        writer w(out);
        b.write(w, o);
    }
    return std::string(bytes.begin(), bytes.end());
}

// What a reader that knows only the format's first kinds does with the
// elements after the head: reads each header, the body of a kind it
// knows, and steps over the data of any other kind. Returns the archive
// without the elements it stepped over.
std::string as_an_older_reader_reads(const fs::path& file) {
    const std::string bytes = read_file(file);
    io::file source(to_path(file));
    source.data().open();
    tree t(source, nullptr);
    t.open_sequential();
    stream::input& in = t.archive_stream();
    stream::binary_input bits(&in);
    std::string kept = bytes.substr(0, static_cast<std::size_t>(in.position()));
    element_header header;
    for (;;) {
        const std::uint64_t start = in.position();
        header.read(bits, true);
        if (header.kind > kind::last_known) {
            bits.align();
            skip_element_data(bits);
        } else {
            read_element(header, bits, {});
            // A block's body leaves its data to the walk.
            if (header.kind == kind::block) skip_element_data(bits);
            kept += bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(in.position() - start));
        }
        if (header.kind == kind::end) break;
    }
    source.data().close(false);
    return kept;
}

TEST(links, an_older_reader_sees_the_archive_as_it_would_be_without_them) {
    velmora::test::temp_dir dir;
    write_file(dir / "with.velk", archive_of(true));
    EXPECT_EQ(as_an_older_reader_reads(dir / "with.velk"), archive_of(false));
}

// Hears of the links that were not made.
class noting_client : public client {
public:
    using client::client;
    void link_not_made(const io::path& path, const std::string& reason) override {
        notes.push_back(any::message_text(path.last()) + ": " + reason);
    }
    std::vector<std::string> notes;
};

TEST(links, extraction_makes_them_after_the_files) {
    velmora::test::temp_dir dir;
    write_file(dir / "with.velk", archive_of(true));
    fs::create_directories(dir / "out");
    io::file source(to_path(dir / "with.velk"));
    source.data().open();
    noting_client owner(source);
    io::directory target(to_path(dir / "out"));
    const walk_totals totals = owner.reader().extract(target, true);
    source.data().close(false);
    EXPECT_EQ(totals.links, 2u);
#ifdef _WIN32
    // Windows makes no symbolic link, and says so; a hard link is made
    // (or, where the file system links nothing, a copy).
    EXPECT_EQ(owner.notes, std::vector<std::string>{"l: links are not made on this system"});
    EXPECT_EQ(read_file(dir / "out" / "d" / "f"), "contents");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "out" / "d" / "l")));
    EXPECT_EQ(read_file(dir / "out" / "h"), "contents");
    return;
#endif
    EXPECT_TRUE(owner.notes.empty());
    EXPECT_EQ(fs::read_symlink(dir / "out" / "d" / "l"), "f");
    EXPECT_EQ(read_file(dir / "out" / "d" / "l"), "contents");
    EXPECT_TRUE(fs::equivalent(dir / "out" / "h", dir / "out" / "d" / "f"));
    EXPECT_EQ(fs::hard_link_count(dir / "out" / "h"), 2u);
}

}  // namespace
}  // namespace format::velk
