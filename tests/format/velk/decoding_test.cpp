// The decoding options given to the reader reach every decoder that an
// archive's algorithm lists call for.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "format/velk/archive.h"
#include "format/velk/settings.h"
#include "format/velk/writer/settings_writer.h"
#include "io/item.h"
#include "stream/output.h"
#include "support/temp_dir.h"

namespace format::velk::test {
namespace {

// The block-sorting decoder asks for its memory once, when it starts.
int memory_asked = 0;
::algorithm::pelamir::memory_limits counted_memory() {
    ++memory_asked;
    return {};
}

const codec_list sorted{codec::crc32(), codec::pelamir(10)};

installer_settings titled() {
    installer_settings s;
    s.title = "T";
    return s;
}

// A file "a" holding "A", block-sorted where `where` says and plain elsewhere.
std::string sorted_in(const std::string& where) {
    return plain_archive([&](writer& w) {
        if (where == "settings") {
            const std::vector<std::uint8_t> data = settings_bytes(titled());
            w.begin_data(element_plan(kind::settings).coded(sorted))
                .write(data.data(), static_cast<std::uint32_t>(data.size()));
            w.end_data();
        }
        w.element(file_el(1, 0, 0));
        write_catalog(w, 1, {named("a")}, where == "catalog" ? sorted : codec_list{});
        fork_el(w, 1, 1, 0, 1);
        write_block(w, 1, "A", where == "block" ? sorted : codec_list{});
    });
}

TEST(decoding, the_settings_catalogs_and_blocks_decode_as_the_reader_was_told) {
    const decoding_options told{2, counted_memory};
    for (const std::string where : {"catalog", "block"}) {
        SCOPED_TRACE(where);
        memory_asked = 0;
        velmora::test::temp_dir dir;
        extract(sorted_in(where), dir / "out", {}, {}, told);
        EXPECT_EQ(snapshot(dir / "out"), (std::map<std::string, std::string>{{"a", "A"}}));
        EXPECT_EQ(memory_asked, 1);
    }
    memory_asked = 0;
    velmora::test::temp_dir dir;
    velmora::test::write_file(dir / "a.velk", sorted_in("settings"));
    io::file source(to_path(dir / "a.velk"));
    source.data().open();
    archive reader(source, nullptr, told);
    reader.open_sequential();
    EXPECT_EQ(reader.settings(), titled());
    EXPECT_EQ(memory_asked, 1);
    source.data().close(false);
}

}  // namespace
}  // namespace format::velk::test
