// velk update, delete and diff, and reproducible archives, driven as a user
// drives them: every rewritten archive is extracted and compared with the
// tree it should hold, and the blocks that lost no file are found again,
// byte for byte, in the new archive.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "format/velk/archive.h"
#include "format/velk/walk.h"
#include "any/utf8_coder.h"
#include "io/item.h"
#include "stream/counting_output.h"
#include "stream/input.h"
#include "support/io_path.h"
#include "support/snapshot.h"
#include "velk_cli.h"

namespace {

namespace fs = std::filesystem;
namespace fv = format::velk;
using velmora::test::archived_state;
using velmora::test::read_file;
using velmora::test::result;
using velmora::test::windows;
using velmora::test::write_file;
using velmora::test::year_2001;

// Each block's stored bytes (its data and check runs, as stored), by the
// files it carries ("a|b").
std::map<std::string, std::string> stored_blocks(const fs::path& archive) {
    struct finder : fv::walk_events {
        fv::tree* reader = nullptr;
        std::string bytes;
        std::map<std::string, std::string> found;
        std::string files;
        stream::counting_output sink;
        // Builds the map key from the block's pieces in order, each path followed by a bar, so a
        // block of one file reads "src/text.txt|". A file with two pieces in one block appears
        // twice. The key is cleared here because the same finder serves the whole walk.
        void block_begun(const fv::block_info& b) override {
            files.clear();
            for (const fv::fork_piece& p : b.pieces) files += any::utf8_coder::to_utf8(p.file->relative_path()) + "|";
        }
        // Cuts the block out of the in-memory copy by counting back from the stream, so it relies
        // on the stream standing just past the block at this call. With the position at 500 and
        // 120 bytes stored, it takes bytes 380 to 499. A second block with the same key would
        // replace the first in the map.
        void block_stepped_over(const fv::block_info&, std::uint64_t stored, const std::vector<std::uint8_t>&) override {
            const std::uint64_t end = reader->archive_stream().position();
            found[files] = bytes.substr(static_cast<std::size_t>(end - stored), static_cast<std::size_t>(stored));
        }
        // The walk needs an output for each fork, but the bytes compared come from the archive
        // itself, so whatever reaches this sink is ignored.
        stream::output& fork_begun(const fv::fork_piece&) override { return sink; }
    } events;
    // Must be the same file that is walked below, since stream positions are used as offsets into
    // this string.
    events.bytes = read_file(archive);
    io::file file(velmora::test::to_path(archive));
    file.data().open();
    fv::archive reader(file, nullptr);
    // The finder is made before the reader exists, so the pointer has to be filled in before
    // walk() makes the first callback.
    events.reader = &reader;
    reader.open_sequential();
    // Skipping the data is what leads to block_stepped_over, the callback that fills the map; it
    // also leaves the blocks in their stored form, so no passphrase or codec comes into it.
    reader.walk(events, fv::block_data::skip);
    file.data().close(false);
    return events.found;
}

class edits : public velmora::test::velk_cli {
protected:
    // Hidden files beside the archive: the temporary archive and the spool
    // must be gone whatever the command's end.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> found;
        // Looks only at the top level of the work folder, where the archives are written, and not
        // into src or out.
        for (const auto& e : fs::directory_iterator(work()))
            if (e.path().filename().string().front() == '.') found.push_back(e.path().filename().string());
        return found;
    }

    // What extracting `archive` gives, as archived_state shows it.
    std::map<std::string, std::string> extracted(const std::string& archive) {
        // Removes the tree of an earlier extraction first; otherwise files since deleted from the
        // archive would still be found. The new tree stays in out, and several callers ignore the
        // returned map and compare out/src instead.
        fs::remove_all(at("out"));
        const result x = velk({"extract", "-q", archive, "-o", "out"});
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_EQ(x.code, 0) << x.err;
        return archived_state(at("out"));
    }
};

TEST_F(edits, update_replaces_what_changed_adds_what_is_new_and_copies_the_other_blocks) {
    // One block per file, so that changing text.txt touches one block and every other one can be
    // checked as an exact copy.
    ASSERT_EQ(velk({"create", "-q", "--per-file", "a.velk", "src"}).code, 0);
    const std::string before = read_file(at("a.velk"));

    // Nothing differs: the archive is not touched.
    result same = velk({"update", "a.velk", "src"});
    EXPECT_EQ(same.code, 0) << same.err;
    EXPECT_NE(same.err.find("nothing to update"), std::string::npos) << same.err;
    EXPECT_EQ(read_file(at("a.velk")), before);

    // One file changes (its time alone would do), one is new.
    write_file(at("src/text.txt"), "a text of another size\n");
    // Times are set explicitly so that the result does not depend on the clock or on how finely
    // the file system stores the time of a write.
    fs::last_write_time(at("src/text.txt"), year_2001 + std::chrono::hours(5));
    write_file(at("src/docs/new.txt"), "a new file\n");
    fs::last_write_time(at("src/docs/new.txt"), year_2001 + std::chrono::hours(6));
    result u = velk({"update", "-m", "store", "a.velk", "src"});
    ASSERT_EQ(u.code, 0) << u.err;
    EXPECT_NE(u.err.find("1 file added, 1 replaced"), std::string::npos) << u.err;

    // The folder that received the new file has a new time on disk, which
    // the update stored too.
    extracted("a.velk");
    EXPECT_EQ(archived_state(at("out/src")), archived_state(at("src")));
    EXPECT_EQ(velk({"test", "-q", "a.velk"}).code, 0);

    // stored_blocks reads an archive from disk, so the bytes saved before the update go back into
    // a file of their own.
    write_file(at("before.velk"), before);
    const auto old = stored_blocks(at("before.velk"));
    const auto now = stored_blocks(at("a.velk"));
    // The two files from disk share a new block (stored, as -m asked).
    EXPECT_TRUE(now.count("src/docs/new.txt|src/text.txt|"));
    // The counts match because one block goes and one comes: the block holding only text.txt is
    // dropped, and the block shared by new.txt and text.txt is added.
    EXPECT_EQ(now.size(), old.size());
    for (const auto& [files, bytes] : old) {
        SCOPED_TRACE(files);
        if (files != "src/text.txt|") {
            // at() throws when no block has this key, so a lost or regrouped block fails the test
            // just as a changed byte does.
            EXPECT_EQ(now.at(files), bytes);
        }
    }

    // A folder that became a file takes what it held out with it, and a
    // file that became a folder gives way to it.
    fs::remove_all(at("src/docs"));
    write_file(at("src/docs"), "now a file\n");
    fs::remove(at("src/app"));
    fs::create_directory(at("src/app"));
    ASSERT_EQ(velk({"update", "-q", "a.velk", "src"}).code, 0);
    extracted("a.velk");
    EXPECT_EQ(archived_state(at("out/src")), archived_state(at("src")));
}

TEST_F(edits, delete_removes_what_patterns_select_and_refuses_a_pattern_that_selects_nothing) {
    // Without solid the archive is made with --per-file. The entries in gone are erased from the
    // expected tree, while message is looked for only when gone is empty. The last case pairs a
    // pattern that matches with one that does not: the whole command must be refused, and src/app
    // must stay.
    const struct {
        bool solid;
        std::vector<std::string> patterns;
        std::vector<std::string> gone;  // below src; empty: refused, nothing written
        std::string message;
    } cases[] = {
        {false, {"src/docs"}, {"docs", "docs/deep", "docs/deep/note.txt", "docs/zero"}, ""},
        {false, {"src/*.txt", "src/app.rsrc"}, {"text.txt", "app.rsrc"}, ""},
        {true, {"src/docs/**/note.txt"}, {"docs/deep/note.txt"}, ""},
        {false, {"src/missing"}, {}, "src/missing"},
        {false, {"src/app", "nope*"}, {}, "nope*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patterns.front());
        std::vector<std::string> create = {"create", "-qf", "a.velk", "src"};
        // Goes in right after the command word, giving create --per-file -qf a.velk src. The f
        // lets each round write over the archive the round before left.
        if (!c.solid) create.insert(create.begin() + 1, "--per-file");
        ASSERT_EQ(velk(create).code, 0);
        const std::string before = read_file(at("a.velk"));
        std::vector<std::string> words = {"delete", "-q", "a.velk"};
        words.insert(words.end(), c.patterns.begin(), c.patterns.end());
        result d = velk(words);
        // Checked before the branch below, so it covers refused and successful runs alike.
        EXPECT_EQ(leftovers(), std::vector<std::string>());
        if (c.gone.empty()) {
            EXPECT_EQ(d.code, 1);
            EXPECT_NE(d.err.find(c.message), std::string::npos) << d.err;
            EXPECT_EQ(read_file(at("a.velk")), before);
            continue;
        }
        ASSERT_EQ(d.code, 0) << d.err;
        // The expected tree is the one on disk less what was deleted. Entries that stay must match
        // in full, so deleting docs/deep/note.txt may not disturb what the archive holds for
        // docs/deep.
        std::map<std::string, std::string> wanted = archived_state(at("src"));
        for (const std::string& g : c.gone) wanted.erase(g);
        extracted("a.velk");
        EXPECT_EQ(archived_state(at("out/src")), wanted);
        if (!c.solid) {
            write_file(at("before.velk"), before);
            const auto old = stored_blocks(at("before.velk"));
            // Goes through the new archive's blocks and looks each up in the old one, so deleted
            // blocks are simply never asked for, while a regrouped block has no old key and makes
            // at() throw. Solid archives are left out, since a block that loses a file cannot be a
            // plain copy.
            for (const auto& [files, bytes] : stored_blocks(at("a.velk"))) EXPECT_EQ(old.at(files), bytes) << files;
        }
    }
}

TEST_F(edits, a_self_extractor_keeps_its_stub_and_settings) {
    ASSERT_EQ(velk({"sfx", "-q", "--title=Kept", "s.exe", "src"}).code, 0);
    const std::string before = read_file(at("s.exe"));
    result d = velk({"delete", "-q", "s.exe", "src/text.txt"});
    ASSERT_EQ(d.code, 0) << d.err;
    const std::string after = read_file(at("s.exe"));
    // The first "Velmora!" marks where the archive begins, and all before it counts as the stub.
    // The assertion matters: with npos, both substr calls below would take the whole file.
    const std::size_t stub = before.find("Velmora!");
    ASSERT_NE(stub, std::string::npos);
    EXPECT_EQ(after.substr(0, stub), before.substr(0, stub));
    result listed = velk({"list", "-v", "s.exe"});
    EXPECT_NE(listed.out.find("Kept"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("text.txt"), std::string::npos) << listed.out;
    EXPECT_EQ(velk({"test", "-q", "s.exe"}).code, 0);
}

// Encrypted files stay encrypted under the archive's passphrase, which is
// needed (and checked) only when a block is decoded or one is coded;
// encrypted names are refused. A refusal leaves the archive as it was.
TEST_F(edits, encrypted_archives_keep_their_passphrase) {
    write_file(at("pass"), "secret\n");
    write_file(at("wrong"), "guess\n");
    write_file(at("src/new.txt"), "added later\n");
    // The create options are added to a common command line, and edit is a whole command short of
    // -q. Code 4 stands for a missing or wrong passphrase, and code 1 for the refusal of encrypted
    // names. Deleting from a --per-file archive succeeds without a passphrase because the
    // remaining blocks are copied undecoded.
    const struct {
        const char* name;
        std::vector<std::string> create;
        std::vector<std::string> edit;
        int code;
        std::string message;
    } cases[] = {
        {"solid, no passphrase", {"-e"}, {"delete", "a.velk", "src/app"}, 4, "passphrase"},
        {"solid, a wrong one", {"-e"}, {"delete", "--passphrase-file=wrong", "a.velk", "src/app"}, 4, "wrong"},
        {"solid, the right one", {"-e"}, {"delete", "--passphrase-file=pass", "a.velk", "src/app"}, 0, ""},
        {"blocks copied whole", {"-e", "--per-file"}, {"delete", "a.velk", "src/app"}, 0, ""},
        {"a file added, a wrong one", {"-e", "--per-file"}, {"update", "--passphrase-file=wrong", "a.velk", "src"}, 4,
         "wrong"},
        {"a file added", {"-e", "--per-file"}, {"update", "--passphrase-file=pass", "a.velk", "src"}, 0, ""},
        {"names", {"--encrypt-names"}, {"delete", "--passphrase-file=pass", "a.velk", "src/app"}, 1,
         "names are encrypted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // new.txt must be absent while the archive is created and present again before the edit,
        // so that update has one file to add. On later rounds it is still there from the round
        // before.
        fs::remove(at("src/new.txt"));
        std::vector<std::string> create = {"create", "-qf", "--passphrase-file=pass"};
        create.insert(create.end(), c.create.begin(), c.create.end());
        create.insert(create.end(), {"a.velk", "src"});
        ASSERT_EQ(velk(create).code, 0);
        const std::string sealed = read_file(at("a.velk"));
        write_file(at("src/new.txt"), "added later\n");
        std::vector<std::string> words = c.edit;
        words.insert(words.begin() + 1, "-q");
        result r = velk(words);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(leftovers(), std::vector<std::string>());
        if (c.code != 0) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(read_file(at("a.velk")), sealed);
            continue;
        }
        // Listing needs no passphrase here: the case with encrypted names is refused and has
        // already left the loop. Looking for any entry marked as not encrypted also catches an
        // added file written in the clear.
        const std::string listed = velk({"list", "--json", "a.velk"}).out;
        EXPECT_EQ(listed.find("\"encrypted\":false"), std::string::npos) << "a file in the clear:\n" << listed;
        fs::remove_all(at("out"));
        ASSERT_EQ(velk({"extract", "-q", "--passphrase-file=pass", "a.velk", "-o", "out"}).code, 0);
        std::map<std::string, std::string> wanted = archived_state(at("src"));
        // The disk holds both files in every case. A delete case lacks app because it was removed,
        // and new.txt because it was never archived; an update case must hold both.
        if (c.edit.front() == "delete") {
            wanted.erase("app");
            wanted.erase("new.txt");
        }
        EXPECT_EQ(archived_state(at("out/src")), wanted);
    }
}

TEST_F(edits, diff_names_every_difference_and_exits_with_1) {
    ASSERT_EQ(velk({"create", "-q", "a.velk", "src"}).code, 0);
    // Each change is applied to a fresh extraction in out, and line is the report expected for it.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> change;
        std::string line;  // empty: no difference
    } cases[] = {
        {"nothing", [](const fs::path&) {}, ""},
        {"contents", [](const fs::path& t) {
             // Both texts are 16 bytes long, and the next line puts back the archived time of
             // 00:03, so only comparing the contents can reveal the change.
             write_file(t / "src/app", "data fork of ap!");
             fs::last_write_time(t / "src/app", year_2001 + std::chrono::minutes(3));
         }, "velk: src/app: contents differ"},
        {"size", [](const fs::path& t) {
             write_file(t / "src/app", "longer data fork of app");
             fs::last_write_time(t / "src/app", year_2001 + std::chrono::minutes(3));
         }, "velk: src/app: size differs (16 in the archive, 23 on disk)"},
        {"time", [](const fs::path& t) { fs::last_write_time(t / "src/tool.sh", year_2001); },
         "velk: src/tool.sh: modification time differs (2001-01-01 00:06:00 UTC in the archive, 2001-01-01 00:00:00 UTC on disk)"},
        {"missing", [](const fs::path& t) { fs::remove(t / "src/docs/zero"); }, "velk: src/docs/zero: not on disk"},
        {"extra", [](const fs::path& t) { write_file(t / "src/docs/more", "x"); }, "velk: src/docs/more: not in the archive"},
        {"kind", [](const fs::path& t) {
             fs::remove(t / "src/docs/zero");
             fs::create_directory(t / "src/docs/zero");
         }, "velk: src/docs/zero: a file in the archive, not on disk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each round from a clean copy, so that one case's change does not show up in the
        // next.
        fs::remove_all(at("out"));
        ASSERT_EQ(velk({"extract", "-q", "a.velk", "-o", "out"}).code, 0);
        c.change(at("out"));
        result r = velk({"diff", "a.velk", "out"});
        if (c.line.empty()) {
            EXPECT_EQ(r.code, 0) << r.out << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find("no differences"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.code, 1) << r.err;
            // Searched for rather than compared with the whole output, since a change can cause
            // other differences too: removing docs/zero also alters the time of docs on disk.
            EXPECT_NE(r.out.find(c.line + "\n"), std::string::npos) << r.out;
        }
    }
    if (!windows) {
        // out still carries the last case's change, a folder in place of docs/zero, so exit code 1
        // alone would prove nothing about the mode; the message does.
        fs::permissions(at("out/src/tool.sh"), fs::perms(0700));
        result r = velk({"diff", "-q", "a.velk", "out"});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.out.find("velk: src/tool.sh: mode differs (0755 in the archive, 0700 on disk)"), std::string::npos)
            << r.out;
    }
    // A broken archive must exit with 3, so that a script can tell it from the 1 that means
    // differences were found.
    write_file(at("bad.velk"), "Velmora!\x01 not much");
    EXPECT_EQ(velk({"diff", "-q", "bad.velk", "out"}).code, 3);
}

TEST_F(edits, the_same_tree_at_other_times_packs_to_the_same_bytes) {
    // A second checkout: the same contents, every time another.
    fs::create_directories(at("again"));
    fs::copy(at("src"), at("again/src"), fs::copy_options::recursive);
    // 400 days after the start of 2001 is 2002-02-05, well away from the times in src. On Windows
    // folders keep the time the copy gave them.
    for (const auto& e : fs::recursive_directory_iterator(at("again")))
        if (!windows || !e.is_directory()) fs::last_write_time(e.path(), year_2001 + std::chrono::hours(24 * 400));
    // The first way gives one date to everything. The second only lowers later times, so its date
    // must precede those of both trees: src/app at 2001-01-01 00:03 and its copy from 2002 both
    // become 2000-06-01.
    for (const std::vector<std::string>& how : {std::vector<std::string>{"--mtime=@1000000000"},
                                                std::vector<std::string>{"--mtime=2000-06-01", "--clamp-mtime"}}) {
        SCOPED_TRACE(how.front());
        // The second run starts inside again, so both commands name their tree "src" and the
        // stored paths are equal; ../ puts its archive beside the first.
        std::vector<std::string> one = {"create", "-qf", "one.velk", "src"}, two = {"create", "-qf", "../two.velk", "src"};
        one.insert(one.begin() + 2, how.begin(), how.end());
        two.insert(two.begin() + 2, how.begin(), how.end());
        ASSERT_EQ(velk(one).code, 0);
        ASSERT_EQ(velmora::test::run(at("again"), velmora::test::velk_path(), two).code, 0);
        EXPECT_EQ(read_file(at("one.velk")), read_file(at("two.velk")));
    }
    if (!windows) {
        // No --mtime is given, so the variable alone must do the clamping. Its value is 240
        // seconds past the start of 2001, which falls between app at 00:03 and the later text.txt.
        const result r = velmora::test::run(work(), velmora::test::velk_path(), {"create", "-qf", "c.velk", "src"}, {},
                                            "SOURCE_DATE_EPOCH=978307440");  // 2001-01-01 00:04
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string json = velk({"list", "--json", "c.velk"}).out;
        // Clamped: what was later became the date, what was earlier stayed.
        EXPECT_NE(json.find("\"path\":\"src/text.txt\",\"type\":\"file\",\"modified\":\"2001-01-01T00:04:00Z\""),
                  std::string::npos) << json;
        EXPECT_NE(json.find("\"path\":\"src/app\",\"type\":\"file\",\"modified\":\"2001-01-01T00:03:00Z\""),
                  std::string::npos) << json;
    }
}

TEST_F(edits, mtime_takes_a_date_in_the_usual_forms) {
    // A bare date means midnight UTC, and missing seconds count as zero. An offset is taken off to
    // reach UTC: 04:05:06 +01:30 becomes 02:35:06, and 04:05:06-0200 becomes 06:05:06. The refused
    // dates include 29 February in a year without one, and a number with a letter after it, which
    // must not be read as 12.
    const struct {
        const char* date;
        const char* stored;  // empty: refused
    } cases[] = {
        {"@0", "1970-01-01T00:00:00Z"},
        {"@-86400", "1969-12-31T00:00:00Z"},
        {"2020-02-29", "2020-02-29T00:00:00Z"},
        {"2020-02-03 04:05", "2020-02-03T04:05:00Z"},
        {"2020-02-03T04:05:06Z", "2020-02-03T04:05:06Z"},
        {"2020-02-03 04:05:06 +01:30", "2020-02-03T02:35:06Z"},
        {"2020-02-03 04:05:06-0200", "2020-02-03T06:05:06Z"},
        {"2021-02-29", ""},
        {"2020-13-01", ""},
        {"2020-02-03 25:00", ""},
        {"yesterday", ""},
        {"@12x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        // Option and date form a single argument, so the dates that contain spaces arrive whole.
        result r = velk({"create", "-qf", std::string("--mtime=") + c.date, "d.velk", "src/app"});
        // A refused date exits with 2, and the message must quote it as it was typed.
        if (*c.stored == '\0') {
            EXPECT_EQ(r.code, 2);
            EXPECT_NE(r.err.find(c.date), std::string::npos) << r.err;
            continue;
        }
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string json = velk({"list", "--json", "d.velk"}).out;
        // The file's own time is 2001-01-01 00:03, so the cases dated 1970 and 2020 show that
        // --mtime without clamping moves a time both back and forward.
        EXPECT_NE(json.find(std::string("\"path\":\"src/app\",\"type\":\"file\",\"modified\":\"") + c.stored + "\""),
                  std::string::npos)
            << json;
    }
}

}  // namespace
