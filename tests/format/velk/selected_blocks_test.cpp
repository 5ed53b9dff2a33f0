// An extraction of chosen files steps over the blocks that hold none of
// them: their data is neither decoded nor checked, while every element's
// structure still is, with the same errors as a whole extraction.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "format/exception.h"
#include "format/velk/archive.h"
#include "stream/counting_output.h"
#include "support/temp_dir.h"

namespace format::velk::test {
namespace {

using map = std::map<std::string, std::string>;

// Files a, b and c in blocks 1, 2 and 3, each holding its letter four
// times in capitals, with CRCs; `between` is written after block 2.
std::string three_blocks(const std::function<void(writer&)>& between = {}) {
    return plain_archive([&](writer& w) {
        w.element(file_el(1, 0, 0));
        w.element(file_el(2, 0, 1));
        w.element(file_el(3, 0, 2));
        write_catalog(w, 1, {named("a"), named("b"), named("c")});
        fork_el(w, 1, 1, 0, 4);
        fork_el(w, 2, 2, 0, 4);
        fork_el(w, 3, 3, 0, 4);
        write_block(w, 1, "AAAA", {codec::crc32()});
        write_block(w, 2, "BBBB", {codec::crc32()});
        if (between) between(w);
        write_block(w, 3, "CCCC", {codec::crc32()});
    });
}

// `archive` with the stored data of `letter`'s block changed.
std::string damaged(std::string archive, char letter) {
    const std::size_t at = archive.find(std::string(4, letter));
    EXPECT_NE(at, std::string::npos);
    archive[at + 1] ^= 0x20;
    return archive;
}

// Extracts `archive` below `destination`, only the top-level files named
// in `chosen` (all with none); `begun` receives the files begun.
walk_totals extract_chosen(const std::string& archive, const fs::path& destination,
                           const std::vector<std::string>& chosen, std::vector<std::string>* begun = nullptr) {
    fs::create_directories(destination);
    const fs::path file = destination.parent_path() / "chosen.velk";
    velmora::test::write_file(file, archive);
    io::file source(to_path(file));
    source.data().open();
    recording_client reader(source);
    struct closer {
        io::file& f;
        ~closer() { f.data().close(false); }
    } close_it{source};
    entry_selection selected;
    if (!chosen.empty())
        selected = [&](const entry& e) {
            return std::find(chosen.begin(), chosen.end(), e.relative_path().narrow()) != chosen.end();
        };
    io::directory target(to_path(destination));
    struct report {
        recording_client& r;
        std::vector<std::string>* begun;
        ~report() {
            if (begun != nullptr) *begun = r.begun;
        }
    } report_it{reader, begun};
    return reader.reader().extract(target, true, false, selected);
}

// What a walk's events saw of each block.
class block_log : public walk_events {
public:
    explicit block_log(std::vector<std::uint64_t> wanted) : wanted_(std::move(wanted)) {}
    bool wants_data(const block_info& b) override {
        return std::find(wanted_.begin(), wanted_.end(), b.id) != wanted_.end();
    }
    stream::output& fork_begun(const fork_piece&) override {
        ++forks;
        return sink_;
    }
    void block_checked(const block_info& b) override { log += "checked " + std::to_string(b.id) + "\n"; }
    void block_stepped_over(const block_info& b, std::uint64_t stored, const std::vector<std::uint8_t>& check) override {
        log += "stepped over " + std::to_string(b.id) + (stored > 4 && check.size() == 4 ? " with its CRC\n" : "\n");
    }
    std::string log;
    int forks = 0;

private:
    stream::counting_output sink_;
    std::vector<std::uint64_t> wanted_;
};

TEST(selected_blocks, the_events_choose_the_blocks_to_decode) {
    // Blocks 1 and 3 are damaged: only block 2 is decoded, and the walk
    // still runs to the end.
    const std::string archive = damaged(damaged(three_blocks(), 'A'), 'C');
    velmora::test::temp_dir dir;
    velmora::test::write_file(dir / "a.velk", archive);
    io::file source(to_path(dir / "a.velk"));
    source.data().open();
    recording_client reader(source);
    reader.reader().open_sequential();
    block_log events({2});
    const walk_totals totals = reader.reader().walk(events, block_data::decode);
    source.data().close(false);
    EXPECT_EQ(events.log, "stepped over 1 with its CRC\nchecked 2\nstepped over 3 with its CRC\n");
    EXPECT_EQ(events.forks, 1);
    EXPECT_EQ(totals.files, 3u);
    EXPECT_EQ(totals.bytes, 12u);
    // Progress still reaches the blocks stepped over.
    ASSERT_FALSE(reader.positions.empty());
    EXPECT_EQ(reader.positions.back() > archive.size() / 2, true);
}

TEST(selected_blocks, a_damaged_block_fails_only_an_extraction_that_decodes_it) {
    const std::string archive = damaged(damaged(three_blocks(), 'A'), 'C');
    const struct {
        const char* name;
        std::vector<std::string> chosen;
        bool fails;
    } cases[] = {
        {"only_the_sound_block", {"b"}, false},
        {"a_damaged_one_too", {"a", "b"}, true},
        {"everything", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        velmora::test::temp_dir dir;
        std::vector<std::string> begun;
        if (c.fails) {
            expect_error<format::crc_exception>([&] { extract_chosen(archive, dir / "out", c.chosen); },
                                                "format::velk::reader_plumbing", "CRC mismatch, data is invalid");
        } else {
            extract_chosen(archive, dir / "out", c.chosen, &begun);
            EXPECT_EQ(snapshot(dir / "out"), (map{{"b", "BBBB"}}));
            EXPECT_EQ(begun, std::vector<std::string>{"b"});  // nothing asked of the others
        }
    }
    // A block partly chosen is decoded whole.
    const std::string shared = damaged(plain_archive([](writer& w) {
        w.element(file_el(1, 0, 0));
        w.element(file_el(2, 0, 1));
        write_catalog(w, 1, {named("a"), named("b")});
        fork_el(w, 1, 1, 0, 4);
        fork_el(w, 2, 1, 4, 4);
        write_block(w, 1, "AAAABBBB", {codec::crc32()});
    }), 'B');
    velmora::test::temp_dir dir;
    expect_error<format::crc_exception>([&] { extract_chosen(shared, dir / "out", {"a"}); },
                                        "format::velk::reader_plumbing", "CRC mismatch, data is invalid");
    EXPECT_EQ(snapshot(dir / "out"), map{});
}

// The structure after or around a block stepped over is checked as it is
// when everything is decoded: the same error either way.
TEST(selected_blocks, structural_errors_are_the_same_with_a_selection) {
    const struct {
        const char* name;
        std::string archive;
        std::string where, what;
    } cases[] = {
        {"a_damaged_catalog_after_a_block_stepped_over",
         damaged(three_blocks([](writer& w) {
                     w.element(file_el(4, 0, 0).with(attribute::catalog, 2));
                     write_catalog(w, 2, {named("DDDD")}, {codec::crc32()});
                 }),
                 'D'),
         "format::velk::reader_plumbing", "CRC mismatch, data is invalid"},
        {"an_unsafe_name_after_a_block_stepped_over", three_blocks([](writer& w) {
             w.element(file_el(4, 0, 0).with(attribute::catalog, 2));
             write_catalog(w, 2, {named("..")});
         }),
         "format::velk::archive", "unsafe item name \"..\""},
        {"a_fork_of_an_unknown_file_in_a_block_stepped_over", three_blocks([](writer& w) {
             fork_el(w, 9, 4, 0, 1);
             write_block(w, 4, "E", {codec::crc32()});
         }),
         "format::velk::archive", "bad/forward file id"},
        {"a_fork_in_a_folder_never_named", three_blocks([](writer& w) {
             w.element(file_el(5, 8, 0).with(attribute::catalog, 2));
             write_catalog(w, 2, {named("e")});
             fork_el(w, 5, 4, 0, 1);
             write_block(w, 4, "E", {codec::crc32()});
         }),
         "format::velk::archive", "bad/forward directory id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::vector<std::string>& chosen : {std::vector<std::string>{}, std::vector<std::string>{"a"}}) {
            SCOPED_TRACE(chosen.empty() ? "everything" : "a alone");
            velmora::test::temp_dir dir;
            expect_error<format::exception>([&] { extract_chosen(c.archive, dir / "out", chosen); }, c.where,
                                            c.what);
        }
    }
}

}  // namespace
}  // namespace format::velk::test
