// A self-extractor's installer settings as the reader's opening takes them.
#include <gtest/gtest.h>

#include <optional>

#include "fixtures.h"
#include "format/exception.h"
#include "format/velk/archive.h"
#include "format/velk/settings.h"
#include "format/velk/writer/settings_writer.h"
#include "io/item.h"
#include "stream/output.h"
#include "support/temp_dir.h"

namespace format::velk::test {
namespace {

using map = std::map<std::string, std::string>;

installer_settings acme() {
    installer_settings s;
    s.title = "Acme Setup";
    s.message = "Welcome";
    return s;
}

// A settings element holding `data` as it is, checked by a CRC-32.
void settings_element(writer& w, const std::vector<std::uint8_t>& data, bool active = true) {
    element_plan plan = element_plan(kind::settings).coded({codec::crc32()});
    if (!active) plan.inactive();
    w.begin_data(plan).write(data.data(), static_cast<std::uint32_t>(data.size()));
    w.end_data();
}

// An archive of one file, a.txt, with `after_head` written right after the
// head; a head with a cipher encrypts everything after it with "pw".
std::string one_file(const std::function<void(writer&)>& after_head, const codec_list& head = {}) {
    return archive_bytes(
        [&](writer& w) {
            w.preamble();
            w.head(element_plan(kind::head).coded(head));
            if (after_head) after_head(w);
            w.element(file_el(1, 0, 0));
            fork_el(w, 1, 1, 0, 5);
            write_catalog(w, 1, {named("a.txt")});
            write_block(w, 1, "hello");
            w.end();
        },
        head.empty() ? "" : "pw");
}

struct outcome {
    std::optional<installer_settings> settings;
    map written;
};

// Extracts `archive` into `dir`/out, opened sequentially or for random
// access: what the opening read and what the walk wrote.
outcome extracted(const fs::path& dir, const std::string& archive, bool sequential) {
    velmora::test::write_file(dir / "a.velk", archive);
    fs::create_directories(dir / "out");
    io::file source(to_path(dir / "a.velk"));
    source.data().open();
    struct closer {
        io::file& f;
        ~closer() { f.data().close(false); }
    } close_source{source};
    recording_client c(source);
    c.reader().set_passphrase("pw");
    io::directory target(to_path(dir / "out"));
    c.reader().extract(target, sequential);
    return {c.reader().settings(), snapshot(dir / "out")};
}

// The opening reads the element after the head: the settings when it is
// theirs, and otherwise leaves it to the walk, which goes on where the
// opening stopped. A settings element anywhere else is stepped over.
TEST(installer_settings, the_opening_takes_them_and_the_walk_goes_on_after_them) {
    const auto good = [](writer& w) { write_settings(w, acme()); };
    const struct {
        const char* name;
        std::string archive;
        std::optional<installer_settings> settings;
    } cases[] = {
        {"none", one_file({}), std::nullopt},
        {"after the head", one_file(good), acme()},
        {"through the archive-wide cipher", one_file(good, {codec::rc4(16)}), acme()},
        {"inactive", one_file([](writer& w) { settings_element(w, settings_bytes(acme()), false); }),
         std::nullopt},
        {"not right after the head",
         one_file([](writer& w) {
             w.element(element_plan(kind::marker));
             write_settings(w, acme());
         }),
         std::nullopt},
    };
    for (const auto& c : cases) {
        for (bool sequential : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (sequential ? ", sequential" : ", random access"));
            velmora::test::temp_dir dir;
            try {
                const outcome o = extracted(dir.path(), c.archive, sequential);
                EXPECT_EQ(o.settings, c.settings);
                EXPECT_EQ(o.written, (map{{"a.txt", "hello"}}));
            } catch (const un::exception& e) {
                ADD_FAILURE() << e.where() << ": " << e.what();
            }
        }
    }
}

// What the self-extractor refuses ends every opening, so no command reads
// past bad settings and nothing is written.
TEST(installer_settings, bad_ones_end_the_opening_before_anything_is_written) {
    std::string damaged = one_file([](writer& w) { write_settings(w, acme()); });
    const std::size_t title = damaged.find("Acme Setup");
    ASSERT_NE(title, std::string::npos);
    damaged[title + 9] = 'q';  // still a good title: only the CRC tells
    const struct {
        const char* name;
        std::string archive;
        const char* where;
        const char* what;
    } cases[] = {
        {"bad CRC", damaged, "format::velk::reader_plumbing", "CRC mismatch, data is invalid"},
        {"control character",
         one_file([](writer& w) {
             settings_element(w, property_block().unknown(settings_tag::title, "a\x01" "b").bytes());
         }),
         "format::velk::settings", "bad installer settings: the title holds a control character"},
    };
    for (const auto& c : cases) {
        for (bool sequential : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (sequential ? ", sequential" : ", random access"));
            velmora::test::temp_dir dir;
            expect_error<format::exception>([&] { extracted(dir.path(), c.archive, sequential); }, c.where, c.what);
            EXPECT_TRUE(fs::is_empty(dir / "out"));
        }
    }
}

}  // namespace
}  // namespace format::velk::test
