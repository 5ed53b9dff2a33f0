// Blocks decoded side by side: whatever the threads, an extraction shows
// the same files in the same order, the same questions between them, the
// same error with the same texts and the same files left behind, for sound,
// damaged and hostile archives alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <typeinfo>

#include "fixtures.h"
#include "format/velk/archive.h"
#include "stream/vector_output.h"
#include "support/temp_dir.h"
#include "un/cancel.h"

namespace format::velk::test {
namespace {

const codec_list sorted{codec::crc32(), codec::pelamir(12)};

// Text that takes its block sorter some work, different in every file.
std::string text_of(int file, std::size_t size) {
    std::string s;
    for (int line = 0; s.size() < size; ++line)
        s += "file " + std::to_string(file) + " line " + std::to_string(line * 7919 % 1000) + " of the tree\n";
    s.resize(size);
    return s;
}

// Twelve files, each in a block of its own: "d" holds the odd ones, "e"
// (named in a second catalog after block 6) files 8 to 12. `after(w, k)`
// runs after block k; `codecs` code every block. Each block's stored
// bytes lie between offsets[k - 1] and offsets[k].
struct tree_archive {
    std::string bytes;
    std::vector<std::size_t> offsets;
};
constexpr int files = 12;
tree_archive twelve_blocks(const codec_list& codecs = sorted,
                           const std::function<void(writer&, int)>& after = {},
                           const std::string& passphrase = {}, const codec_list& head = {}) {
    tree_archive a;
    std::vector<std::uint8_t> bytes;
    {
        stream::vector_output out(bytes);
        writer w(out, passphrase);
        w.preamble();
        w.head(element_plan(kind::head).coded(head));
        w.element(dir_el(100, 0, 0));
        std::vector<property_block> first{named("d")};
        for (int f = 1; f <= 7; ++f) {
            w.element(file_el(f, f % 2 ? 100 : 0, f));
            first.push_back(named("f" + std::to_string(f)));
        }
        write_catalog(w, 1, first);
        for (int k = 1; k <= files; ++k) {
            if (k == 7) {
                w.element(dir_el(101, 0, 0).with(attribute::catalog, 2));
                std::vector<property_block> second{named("e")};
                for (int f = 8; f <= files; ++f) {
                    w.element(file_el(f, 101, f - 7).with(attribute::catalog, 2));
                    second.push_back(named("f" + std::to_string(f)));
                }
                write_catalog(w, 2, second);
            }
            const std::string data = text_of(k, 20000 + 3000 * k);
            fork_el(w, k, k, 0, data.size());
            a.offsets.push_back(bytes.size());
            write_block(w, k, data, codecs);
            a.offsets.push_back(bytes.size());
            if (after) after(w, k);
        }
        w.end();
    }
    a.bytes.assign(bytes.begin(), bytes.end());
    return a;
}

// The archive with one byte in the middle of block k's stored bytes changed.
std::string damaged_in(const tree_archive& a, int k) {
    std::string bytes = a.bytes;
    const std::size_t from = a.offsets[2 * (k - 1)], to = a.offsets[2 * (k - 1) + 1];
    bytes[from + (to - from) / 2] ^= 0x10;
    return bytes;
}

struct run_options {
    std::deque<std::string> answers{};
    bool keep_broken = false;
    int cancel_at = 0;                // a Cancel while this file (counted from 1) begins
    std::vector<std::string> chosen{};  // the files extracted, by path; none: all
};

// Everything an extraction shows, in order: the files begun, the
// questions, the error and what it says of the files, the files placed,
// and what the destination holds at the end.
std::string seen(const std::string& archive, const decoding_options& decoding, const run_options& o = {}) {
    velmora::test::temp_dir dir;
    const fs::path out = dir / "out";
    fs::create_directories(out);
    velmora::test::write_file(dir / "a.velk", archive);
    io::file source(to_path(dir / "a.velk"));
    source.data().open();
    recording_client c(source, decoding);
    c.answers = o.answers;
    std::string log;
    c.on_begin = [&, begun = 0](const io::path& p) mutable {
        log += "begin " + std::string(p.last().narrow()) + "\n";
        if (++begun == o.cancel_at) un::request_cancel();
    };
    c.on_question = [&] { log += "question\n"; };
    entry_selection selected;
    if (!o.chosen.empty())
        selected = [&](const entry& e) {
            return std::find(o.chosen.begin(), o.chosen.end(), e.relative_path().narrow()) != o.chosen.end();
        };
    try {
        io::directory target(to_path(out));
        c.reader().extract(target, true, o.keep_broken, selected);
    } catch (const un::exception& e) {
        // Paths named below the destination, whatever the scratch folder.
        std::string said = e.where() + ": " + e.what() + " / " + e.consequence();
        for (std::size_t at; (at = said.find(out.string())) != std::string::npos;) said.replace(at, out.string().size(), "OUT");
        log += std::string("error ") + typeid(e).name() + " " + said + "\n";
    }
    un::clear_cancel();
    source.data().close(false);
    for (const std::string& p : c.placed) log += "placed " + fs::path(p).filename().string() + "\n";
    for (const auto& [path, contents] : snapshot(out)) log += path + " = " + velmora::test::summary(contents, 16) + "\n";
    return log;
}

// Memory that holds two of the blocks below ahead at once.
::algorithm::pelamir::memory_limits little_memory() { return {2 * 6 * 60000, 0}; }

TEST(read_ahead, threads_change_nothing_a_user_sees) {
    const tree_archive sound = twelve_blocks();
    const tree_archive encrypted = twelve_blocks({codec::crc32(), codec::pelamir(12), codec::rc4(16)}, {}, "pw");
    const tree_archive wide = twelve_blocks(sorted, {}, "pw", {codec::rc4(16)});
    const auto after = [](int block, const std::function<void(writer&)>& body) {
        return twelve_blocks(sorted, [=](writer& w, int k) {
                   if (k == block) body(w);
               }).bytes;
    };
    const struct {
        const char* name;
        std::string archive;
        run_options options;
    } cases[] = {
        {"sound", sound.bytes, {}},
        {"damaged_in_the_first_block", damaged_in(sound, 1), {}},
        {"damaged_in_block_5", damaged_in(sound, 5), {}},
        {"damaged_in_block_9_kept_broken", damaged_in(sound, 9), {.keep_broken = true}},
        {"damaged_in_the_last_block", damaged_in(sound, files), {}},
        {"cut_inside_block_10", sound.bytes.substr(0, sound.offsets[2 * 9] + 500), {}},
        {"an_unsafe_name_after_block_4",
         after(4, [](writer& w) {
             w.element(file_el(50, 0, 0).with(attribute::catalog, 3));
             write_catalog(w, 3, {named("..")});
         }),
         {}},
        {"a_damaged_catalog_after_block_3",
         [&] {
             std::string bytes = after(3, [](writer& w) {
                 w.element(file_el(50, 0, 0).with(attribute::catalog, 3));
                 write_catalog(w, 3, {named("ZZZZZZZZ")}, {codec::crc32()});
             });
             bytes[bytes.find("ZZZZZZZZ") + 3] = 'Y';
             return bytes;
         }(),
         {}},
        {"a_fork_of_an_unknown_file_after_block_2",
         after(2, [](writer& w) {
             fork_el(w, 99, 60, 0, 1);
             write_block(w, 60, "X", sorted);
         }),
         {}},
        {"a_block_longer_than_its_file",
         after(6, [](writer& w) {
             w.element(file_el(51, 0, 0).with(attribute::catalog, 3));
             write_catalog(w, 3, {named("short")});
             fork_el(w, 51, 61, 0, 100);
             write_block(w, 61, text_of(51, 5000), sorted);
         }),
         {}},
        {"a_block_shorter_than_its_file",
         after(6, [](writer& w) {
             w.element(file_el(51, 0, 0).with(attribute::catalog, 3));
             write_catalog(w, 3, {named("long")});
             fork_el(w, 51, 61, 0, 9000);
             write_block(w, 61, text_of(51, 5000), sorted);
         }),
         {}},
        {"stored_bytes_far_beyond_the_file",
         after(5, [](writer& w) {
             w.element(file_el(51, 0, 0).with(attribute::catalog, 3));
             write_catalog(w, 3, {named("tiny")});
             fork_el(w, 51, 61, 0, 10);
             write_block(w, 61, std::string(300000, 't'), {codec::crc32()});
         }),
         {}},
        {"a_folder_named_again_moves_a_file_between_its_blocks",
         after(3, [](writer& w) {
             w.element(dir_el(100, 0, 0).with(attribute::catalog, 3));
             write_catalog(w, 3, {named("moved")});
             fork_el(w, 1, 62, 0, 3);
             write_block(w, 62, "one", sorted);
         }),
         {}},
        {"encrypted_blocks_a_wrong_answer_first", encrypted.bytes, {.answers = {"wrong", "pw"}}},
        {"encrypted_blocks_no_answer", encrypted.bytes, {}},
        {"encrypted_and_damaged_in_block_7", damaged_in(encrypted, 7), {.answers = {"pw"}}},
        {"an_archive_wide_cipher_damaged_in_block_6", damaged_in(wide, 6), {.answers = {"pw"}}},
        {"cancelled_as_the_fifth_file_begins", sound.bytes, {.cancel_at = 5}},
        {"chosen_files_of_blocks_2_5_and_9", sound.bytes, {.chosen = {"f2", "d/f5", "e/f9"}}},
        {"chosen_files_beside_a_damaged_block", damaged_in(sound, 6), {.chosen = {"f2", "d/f5", "e/f9"}}},
        {"chosen_files_one_in_a_damaged_block", damaged_in(sound, 5), {.chosen = {"f2", "d/f5", "e/f9"}}},
    };
    const decoding_options threads[] = {{4, nullptr}, {3, little_memory}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string one = seen(c.archive, {1, nullptr}, c.options);
        for (const decoding_options& d : threads) {
            SCOPED_TRACE(d.threads);
            EXPECT_EQ(seen(c.archive, d, c.options), one);
        }
    }
}

// The archives the extraction fuzzer kept, each of them a way to damage
// one: with four threads every one ends as it does with one.
TEST(read_ahead, hostile_archives_end_as_with_one_thread) {
    const fs::path kept = VELMORA_EXTRACT_CORPUS;
    if (!fs::is_directory(kept)) GTEST_SKIP() << "no " << kept;
    std::vector<fs::path> inputs;
    for (const auto& e : fs::directory_iterator(kept)) inputs.push_back(e.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty());
    const run_options answered{.answers = std::deque<std::string>(3, "fuzz")};
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        const std::string archive = velmora::test::read_file(input);
        EXPECT_EQ(seen(archive, {4, nullptr}, answered), seen(archive, {1, nullptr}, answered));
    }
}

// While blocks decode on workers the client still hears how far the walk
// got, in order, up to the end of the archive.
TEST(read_ahead, progress_moves_in_order_to_the_end) {
    const tree_archive a = twelve_blocks();
    velmora::test::temp_dir dir;
    std::vector<std::uint64_t> positions;
    extract(a.bytes, dir / "out", {}, [&](recording_client& c) { positions = c.positions; }, {4, nullptr});
    ASSERT_GE(positions.size(), static_cast<std::size_t>(files));
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_GE(positions.back(), a.offsets.back());
}

}  // namespace
}  // namespace format::velk::test
