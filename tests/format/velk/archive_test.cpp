// Whole archives extracted through the reader.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "format/exception.h"
#include "format/velk/archive.h"
#include "stream/exception.h"
#include "stream/input.h"
#include "stream/output.h"
#include "io/path.h"
#include "support/temp_dir.h"

namespace format::velk::test {
namespace {

using map = std::map<std::string, std::string>;


// A folder (id 1) holding a file (id 2) whose 5 bytes travel in block 7.
std::string folder_and_file(bool file_entry_first = false) {
    return plain_archive([&](writer& w) {
        w.element(dir_el(1, 0, file_entry_first ? 1 : 0));
        w.element(file_el(2, 1, file_entry_first ? 0 : 1));
        fork_el(w, 2, 7, 0, 5);
        write_catalog(w, 1, file_entry_first ? std::vector{named("a.txt"), named("docs")}
                                             : std::vector{named("docs"), named("a.txt")});
        write_block(w, 7, "hello");
    });
}

// Extracts and returns what the destination holds; the test fails on an error.
map extracted(const std::string& archive, const std::function<void(recording_client&)>& setup = {},
              std::function<void(recording_client&)> inspect = {}) {
    velmora::test::temp_dir dir;
    try {
        extract(archive, dir / "out", setup, std::move(inspect));
    } catch (const un::exception& e) {
        ADD_FAILURE() << e.where() << ": " << e.what();
    }
    return snapshot(dir / "out");
}

// Extracts expecting an error of class E; returns what was written, and
// checks that nothing appeared beside the destination.
template <class E = format::exception>
map failed(const std::string& archive, const std::string& where, const std::string& what,
           const std::function<void(recording_client&)>& setup = {}) {
    velmora::test::temp_dir dir;
    expect_error<E>([&] { extract(archive, dir / "out", setup); }, where, what);
    EXPECT_EQ(snapshot(dir.path()).size(), snapshot(dir / "out").size() + 2) << "written outside";
    return snapshot(dir / "out");
}

TEST(archive, extracts_a_folder_and_its_file_in_either_entry_order) {
    for (bool file_first : {false, true}) {
        std::vector<std::string> begun;
        std::size_t reports = 0;
        EXPECT_EQ(extracted(folder_and_file(file_first), {},
                            [&](recording_client& c) {
                                begun = c.begun;
                                reports = c.positions.size();
                            }),
                  (map{{"docs", "/"}, {"docs/a.txt", "hello"}}));
        EXPECT_EQ(begun, std::vector<std::string>{"a.txt"});
        EXPECT_GE(reports, 1u);  // at least the final report of the block
    }
}

TEST(archive, catalog_entries_go_to_the_items_that_name_them) {
    // Entry 0: nobody; entry 1: file 5 (also named by file 6 and a plain
    // item); entry 2: id 3, which is both a folder and a file.
    const std::string archive = plain_archive([](writer& w) {
        w.element(element_plan(kind::plain_item).with(attribute::id, 9).with(attribute::index, 1));
        w.element(file_el(5, 0, 1));
        w.element(file_el(6, 0, 1));
        w.element(dir_el(3, 0, 2));
        w.element(file_el(3, 0, 2));
        fork_el(w, 5, 1, 0, 2);
        write_catalog(w, 1, {named("skipped"), named("five"), named("three")});
        write_block(w, 1, "55");
    });
    EXPECT_EQ(extracted(archive), (map{{"five", "55"}, {"three", "/"}}));

    const std::string unknown = plain_archive([](writer& w) {
        w.element(file_el(5, 0, 1));
        w.element(element_plan(kind::directory).with(attribute::id, 4).with(attribute::index, 0).inactive());
        write_catalog(w, 1, {named("a"), named("b")});
    });
    failed(unknown, "format::velk::archive", "bad/forward item id");
}

// A folder that comes again (its element, then its entry) is one folder.
TEST(archive, a_folder_named_again_counts_once) {
    const std::string archive = plain_archive([](writer& w) {
        w.element(dir_el(1, 0, 0));
        w.element(dir_el(2, 0, 1));
        write_catalog(w, 1, {named("docs"), named("more")});
        w.element(dir_el(1, 0, 0));
        write_catalog(w, 1, {named("docs"), named("more")});
    });
    velmora::test::temp_dir dir;
    EXPECT_EQ(extract(archive, dir / "out").folders, 2u);
    EXPECT_EQ(snapshot(dir / "out"), (map{{"docs", "/"}, {"more", "/"}}));
}

TEST(archive, references_must_point_backwards) {
    struct row {
        const char* name;
        std::function<void(writer&)> body;
        const char* what;
    };
    const row rows[] = {
        {"fork's file after the block",
         [](writer& w) {
             fork_el(w, 2, 1, 0, 1);
             write_block(w, 1, "x");
             w.element(file_el(2, 0, 0));
         },
         "bad/forward file id"},
        {"folder's parent unknown",
         [](writer& w) {
             w.element(dir_el(1, 8, 0));
             write_catalog(w, 1, {named("d")});
         },
         "bad/forward directory id"},
        // Its parent exists but has no path yet: building on it would
        // write relative to the current directory.
        {"file's parent without its entry",
         [](writer& w) {
             w.element(dir_el(1, 0, 5));
             w.element(file_el(2, 1, 0));
             fork_el(w, 2, 1, 0, 1);
             write_catalog(w, 1, {named("f")});
             write_block(w, 1, "x");
         },
         "bad/forward directory id"},
        {"folder whose parent's entry comes later",
         [](writer& w) {
             w.element(dir_el(1, 0, 1));
             w.element(dir_el(2, 1, 0));
             write_catalog(w, 1, {named("child"), named("parent")});
         },
         "bad/forward directory id"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        failed(plain_archive(r.body), "format::velk::archive", r.what);
    }
}

TEST(archive, names_that_would_leave_the_destination_are_refused) {
    const std::vector<std::string> names = {"", ".", "..", "../x", "a/b", "a\\b", "C:x", "c:", ".. ", "...",
                                            std::string("..\0x", 4)};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The whole name, a zero unit too (the programs escape it when they
        // show the text).
        const std::string shown = "unsafe item name \"" + name + "\"";
        const std::string folder = plain_archive([&](writer& w) {
            w.element(dir_el(1, 0, 0));
            write_catalog(w, 1, {named(name)});
        });
        failed(folder, "format::velk::archive", shown);
        const std::string file = plain_archive([&](writer& w) {
            w.element(file_el(1, 0, 0));
            fork_el(w, 1, 1, 0, 1);
            write_catalog(w, 1, {named(name)});
            write_block(w, 1, "x");
        });
        failed(file, "format::velk::archive", shown);
    }
    // Fullwidth solidi are ordinary characters, unless the system's text
    // turns them into separators: then the name is refused.
    {
        velmora::test::temp_dir dir;
        const std::string sneaky = "..\xEF\xBC\x8F..\xEF\xBC\x8F" "escaped";
        try {
            extract(plain_archive([&](writer& w) {
                        w.element(file_el(1, 0, 0));
                        fork_el(w, 1, 1, 0, 1);
                        write_catalog(w, 1, {named(sneaky)});
                        write_block(w, 1, "x");
                    }),
                    dir / "out");
            EXPECT_EQ(snapshot(dir / "out").size(), 1u);
        } catch (const format::exception& e) {
            EXPECT_EQ(e.where(), "format::velk::archive");
        }
        EXPECT_EQ(snapshot(dir.path()).size(), snapshot(dir / "out").size() + 2);
        EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escaped"));
    }
    // A file that never received its entry has no name either.
    failed(plain_archive([](writer& w) {
               w.element(file_el(1, 0, 0));
               fork_el(w, 1, 1, 0, 1);
               write_block(w, 1, "x");
           }),
           "format::velk::archive", "unsafe item name \"\"");
}

// Files a, b, c (ids 1 to 3) at the top, then `forks` and block 1.
std::string three_files(const std::function<void(writer&)>& forks, const std::string& data) {
    return plain_archive([&](writer& w) {
        for (std::uint64_t id = 1; id <= 3; ++id) w.element(file_el(id, 0, id - 1));
        write_catalog(w, 1, {named("a"), named("b"), named("c")});
        forks(w);
        write_block(w, 1, data);
    });
}

TEST(archive, a_block_is_cut_into_its_forks_by_offset) {
    EXPECT_EQ(extracted(three_files(
                  [](writer& w) {
                      fork_el(w, 1, 1, 10, 3);
                      fork_el(w, 2, 1, 0, 2);
                      fork_el(w, 3, 1, 20, 0);  // created although no byte reaches it
                  },
                  "BBaaa")),
              (map{{"a", "aaa"}, {"b", "BB"}, {"c", ""}}));
    // The first fork's type rules the block.
    EXPECT_EQ(extracted(three_files(
                  [](writer& w) {
                      fork_el(w, 1, 1, 0, 1, fork_type::resource);
                      fork_el(w, 2, 1, 1, 1, fork_type::data);
                  },
                  "xy")),
              (map{{"a.rsrc", "x"}, {"b.rsrc", "y"}}));
    // Equal offsets keep their reading order, in an odd number of pieces.
    EXPECT_EQ(extracted(plain_archive([](writer& w) {
                  for (std::uint64_t id = 1; id <= 5; ++id) w.element(file_el(id, 0, id - 1));
                  write_catalog(w, 1, {named("a"), named("b"), named("c"), named("d"), named("e")});
                  fork_el(w, 1, 1, 5, 1);
                  fork_el(w, 2, 1, 0, 2);
                  fork_el(w, 3, 1, 0, 1);
                  fork_el(w, 4, 1, 5, 2);
                  fork_el(w, 5, 1, 3, 1);
                  write_block(w, 1, "bbceadd");
              })),
              (map{{"a", "a"}, {"b", "bb"}, {"c", "c"}, {"d", "dd"}, {"e", "e"}}));
}

TEST(archive, block_data_that_does_not_fill_its_forks_exactly_fails) {
    auto forks = [](writer& w) {
        fork_el(w, 1, 1, 0, 2);
        fork_el(w, 2, 1, 1, 4);
        fork_el(w, 3, 1, 2, 0);
    };
    // Short: the files that were begun are removed, the rest never created.
    EXPECT_EQ(failed(three_files(forks, "aabb"), "format::velk::block_output",
                     "block data ends before its files are complete"),
              map{});
    EXPECT_EQ(failed(three_files(forks, ""), "format::velk::block_output",
                     "block data ends before its files are complete"),
              map{});
    // Long: the byte after the last fork has nowhere to go.
    failed<stream::exception>(three_files(forks, "aabbbbX"), "stream::multi_output",
                              "I have run out of files to write");
    failed(three_files([](writer& w) { fork_el(w, 1, 1, 0, 1, 2); }, "x"), "format::velk::block_output",
           "unknown fork type");
}

TEST(archive, elements_without_effect_are_stepped_over) {
    const std::string archive = plain_archive([](writer& w) {
        w.element(file_el(1, 0, 0));
        w.element(file_el(2, 0, 1));
        w.element(element_plan(kind::file).with(attribute::id, 3).inactive());
        write_catalog(w, 1, {named("a"), named("b")});
        // Inactive catalog: read and checked, not applied.
        w.catalog(element_plan(kind::catalog).with(attribute::id, 1).inactive(),
                  catalog_bytes({named("changed"), named("changed2")}));
        fork_el(w, 1, 1, 0, 1);
        fork_el(w, 2, 2, 0, 1);
        fork_el(w, 3, 3, 0, 1);  // an inactive file is never indexed
        w.fork(element_plan(kind::fork).with(attribute::parent, 2).with(attribute::block, 4)
                   .with(attribute::size, 1).inactive(),
               fork_type::data);
        write_block(w, 1, "A");
        w.begin_data(element_plan(kind::block).with(attribute::id, 2).inactive()).write("ignored");
        w.end_data();
        write_block(w, 4, "no active fork names this block");
        w.begin_data(element_plan(11)).write("unknown kind");
        w.end_data();
        w.element(element_plan(0x80000000u));
        w.clue(element_plan(kind::clue), 3);
        w.element(element_plan(kind::marker));
        w.element(element_plan(kind::plain_item).with(attribute::id, 7));
        w.receipt(element_plan(kind::receipt), "thanks");
        w.head(element_plan(kind::head), 5);
        fork_el(w, 2, 9, 0, 1);
        write_block(w, 9, "B");
    });
    EXPECT_EQ(extracted(archive), (map{{"a", "A"}, {"b", "B"}}));
}

TEST(archive, progress_is_reported_while_a_block_is_read) {
    const std::string big(100000, 'z');
    const std::string archive = three_files([&](writer& w) { fork_el(w, 1, 1, 0, big.size()); }, big);
    std::vector<std::uint64_t> positions;
    extracted(archive, {}, [&](recording_client& c) { positions = c.positions; });
    // After every read that completes 32768 bytes (the data path reads 64 KiB
    // at a time), and once at the end of the block.
    ASSERT_EQ(positions.size(), 3u);
    for (std::size_t i = 1; i < positions.size(); ++i) EXPECT_GT(positions[i], positions[i - 1]);
    EXPECT_LT(positions.back(), archive.size());
    EXPECT_GT(positions.back(), big.size());
}

TEST(archive, a_client_that_refuses_a_file_stops_before_it_is_created) {
    velmora::test::temp_dir dir;
    const std::string archive = three_files(
        [](writer& w) {
            fork_el(w, 1, 1, 0, 1);
            fork_el(w, 2, 1, 1, 1);
        },
        "ab");
    std::filesystem::create_directories(dir / "out");
    velmora::test::write_file(dir / "out" / "b", "keep");
    expect_error<un::exception>(
        [&] {
            extract(archive, dir / "out", [](recording_client& c) {
                c.on_begin = [](const io::path& p) {
                    if (p.last() == any::string(u"b")) throw un::exception("refused", "test");
                };
            });
        },
        "test", "refused");
    // "a" was written in the same block, so its check never came: removed.
    EXPECT_EQ(snapshot(dir / "out"), (map{{"b", "keep"}}));
}

// A skipped file keeps what was there; the block goes on with the next.
TEST(archive, a_skipped_file_is_left_as_it_is) {
    velmora::test::temp_dir dir;
    const std::string archive = three_files(
        [](writer& w) {
            fork_el(w, 1, 1, 0, 1);
            fork_el(w, 2, 1, 1, 1);
            fork_el(w, 3, 1, 2, 1);
        },
        "abc");
    std::filesystem::create_directories(dir / "out");
    velmora::test::write_file(dir / "out" / "b", "keep");
    extract(archive, dir / "out", [](recording_client& c) { c.skip = {"b"}; });
    EXPECT_EQ(snapshot(dir / "out"), (map{{"a", "a"}, {"b", "keep"}, {"c", "c"}}));
}

// Files a and b in blocks 1 and 2, both blocks with `codecs`.
std::string two_blocks(const codec_list& codecs, const std::string& passphrase,
                       const codec_list& head = {}) {
    return archive_bytes(
        [&](writer& w) {
            w.preamble();
            w.head(element_plan(kind::head).coded(head));
            w.element(file_el(1, 0, 0));
            w.element(file_el(2, 0, 1));
            write_catalog(w, 1, {named("a"), named("b")});
            fork_el(w, 1, 1, 0, 1);
            fork_el(w, 2, 2, 0, 1);
            write_block(w, 1, "A", codecs);
            write_block(w, 2, "B", codecs);
            w.end();
        },
        passphrase);
}

TEST(archive, an_encrypted_block_asks_for_the_passphrase_once) {
    const std::string archive = two_blocks({codec::crc32(), codec::rc4(16)}, "pw");
    int questions = 0;
    EXPECT_EQ(extracted(archive, [](recording_client& c) { c.answers = {"pw"}; },
                        [&](recording_client& c) { questions = c.questions; }),
              (map{{"a", "A"}, {"b", "B"}}));
    EXPECT_EQ(questions, 1);
    // A wrong answer is refused before any byte is decoded and asked again;
    // no other answer, or the same one again, ends the block before any file.
    EXPECT_EQ(extracted(archive, [](recording_client& c) { c.answers = {"wrong", "pw"}; },
                        [&](recording_client& c) { questions = c.questions; }),
              (map{{"a", "A"}, {"b", "B"}}));
    EXPECT_EQ(questions, 2);
    for (const std::deque<std::string>& answers : {std::deque<std::string>{"wrong"},
                                                   std::deque<std::string>{"wrong", "wrong", "pw"}})
        EXPECT_EQ(failed<format::passphrase_exception>(archive, "format::velk::reader_plumbing", "bad passphrase",
                                                       [&](recording_client& c) { c.answers = answers; }),
                  map{});
}

// A block refused by its passphrase check is stepped over as the failure
// travels; none of that is reported as progress.
TEST(archive, a_refused_passphrase_reports_no_progress) {
    const std::string big(8 * progress_step, 'z');
    const std::string archive = plain_archive(
        [&](writer& w) {
            w.element(file_el(1, 0, 0));
            write_catalog(w, 1, {named("a")});
            fork_el(w, 1, 1, 0, big.size());
            write_block(w, 1, big, {codec::crc32(), codec::rc4(16)});
        },
        "pw");
    std::vector<std::uint64_t> positions{0};
    velmora::test::temp_dir dir;
    try {
        extract(archive, dir / "out", [](recording_client& c) { c.answers = {"wrong"}; },
                [&](recording_client& c) { positions = c.positions; });
    } catch (const format::passphrase_exception&) {
    }
    EXPECT_TRUE(positions.empty()) << positions.size() << " reports";
}

TEST(archive, an_archive_wide_cipher_asks_until_the_passphrase_is_right) {
    const std::string archive = two_blocks({}, "pw", {codec::rc4(16)});
    int questions = 0;
    EXPECT_EQ(extracted(archive, [](recording_client& c) { c.answers = {"wrong", "also wrong", "pw"}; },
                        [&](recording_client& c) { questions = c.questions; }),
              (map{{"a", "A"}, {"b", "B"}}));
    EXPECT_EQ(questions, 3);
    // No answer, or the rejected answer again, ends the opening.
    for (const auto& answers : {std::deque<std::string>{}, std::deque<std::string>{"wrong", "wrong"}})
        failed<format::passphrase_exception>(archive, "format::velk::tree", "valid passphrase required",
                                             [&](recording_client& c) { c.answers = answers; });
    // A passphrase set beforehand is used without a question.
    EXPECT_EQ(extracted(archive, [](recording_client& c) { c.reader().set_passphrase("pw"); },
                        [&](recording_client& c) { questions = c.questions; }),
              (map{{"a", "A"}, {"b", "B"}}));
    EXPECT_EQ(questions, 0);
    // Cancelling the question ends the opening with the cancellation.
    failed<un::exception>(archive, "evacuation", "", [](recording_client& c) {
        c.answers = {"wrong"};
        c.on_question = [&c] {
            if (c.questions == 2) throw un::exception("", "evacuation");
        };
    });
}

// Bytes that can only be read forward, as from a pipe.
class forward_bytes : public stream::input {
public:
    explicit forward_bytes(std::string bytes) : bytes_(std::move(bytes)) {}

protected:
    std::int32_t do_get() override { return at_ < bytes_.size() ? static_cast<unsigned char>(bytes_[at_++]) : -1; }
    std::uint64_t do_position() override { return at_; }

private:
    std::string bytes_;
    std::size_t at_ = 0;
};

// A stream that reads forward only opens once, sequentially; the check
// bytes of a refused passphrase are read again from memory.
TEST(archive, a_stream_that_reads_forward_only_opens_once) {
    forward_bytes source(two_blocks({}, "pw", {codec::rc4(16)}));
    recording_client reader(source);
    reader.answers = {"wrong", "pw"};
    velmora::test::temp_dir dir;
    fs::create_directories(dir / "out");
    io::directory target(to_path(dir / "out"));
    EXPECT_EQ(reader.reader().extract(target, true).files, 2u);
    EXPECT_EQ(snapshot(dir / "out"), (map{{"a", "A"}, {"b", "B"}}));
    EXPECT_EQ(reader.questions, 2);
    for (const auto& open : std::vector<std::function<void()>>{[&] { reader.reader().open_sequential(); },
                                                              [&] { reader.reader().open_random_access(); }})
        expect_error<format::exception>(open, "format::velk::tree",
                                        "I read this archive forward only and cannot go back in it");
}

TEST(archive, archive_wide_compression_is_refused_before_any_passphrase) {
    const std::string archive = two_blocks({}, "pw", {codec::rc4(16), codec::pelamir(10)});
    int questions = -1;
    velmora::test::temp_dir dir;
    expect_error<format::exception>(
        [&] {
            extract(archive, dir / "out", {}, [&](recording_client& c) { questions = c.questions; });
        },
        "format::velk::tree", "I don't do archive-level compression");
    EXPECT_EQ(questions, 0);
    // Listed the other way round, the cipher is installed first.
    const std::string cipher_first = two_blocks({}, "pw", {codec::pelamir(10), codec::rc4(16)});
    failed(cipher_first, "format::velk::tree", "I don't do archive-level compression",
           [](recording_client& c) { c.reader().set_passphrase("pw"); });
    failed<format::passphrase_exception>(cipher_first, "format::velk::tree", "valid passphrase required");
}

// The files of a checked block stay; those of the block that failed its
// check are removed, and the error says so.
TEST(archive, damaged_data_removes_the_files_of_its_block) {
    std::string archive = two_blocks({codec::crc32()}, {});
    const std::size_t b = archive.rfind('B');
    ASSERT_NE(b, std::string::npos);
    archive[b] = 'X';
    EXPECT_EQ(failed<format::crc_exception>(archive, "format::velk::reader_plumbing",
                                            "CRC mismatch, data is invalid"),
              (map{{"a", "A"}}));
    velmora::test::temp_dir dir;
    try {
        extract(archive, dir / "out");
        ADD_FAILURE() << "extracted a damaged archive";
    } catch (const un::exception& e) {
        EXPECT_EQ(e.consequence().rfind("Removed 1 incomplete or unchecked file, the first: ", 0), 0u)
            << e.consequence();
        EXPECT_NE(e.consequence().find("b"), std::string::npos) << e.consequence();
    }
}

TEST(archive, every_truncation_fails) {
    for (const codec_list& codecs : {codec_list{}, codec_list{codec::crc32()}}) {
        const std::string whole = two_blocks(codecs, {});
        for (std::size_t n = 0; n < whole.size(); ++n) {
            velmora::test::temp_dir dir;
            EXPECT_THROW(extract(whole.substr(0, n), dir / "out"), un::exception) << n << " bytes";
        }
    }
    const std::string whole = two_blocks({codec::crc32()}, {});
    failed(whole.substr(0, whole.size() - 1), "format::velk::archive", "unexpected end of archive");
    failed(whole.substr(0, 7), "format::velk::preamble", "invalid preamble");
}

}  // namespace
}  // namespace format::velk::test
