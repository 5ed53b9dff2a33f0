// velk extract: the overwrite policies, selections, links and other
// processes in the destination, and what a failed run leaves.
#include "velk_cli.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "format/velk/fixtures.h"
#include "races.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

TEST_F(velk_cli, extract_follows_the_overwrite_policy) {
    ASSERT_EQ(velk({"create", "-q", "a.velk", "src"}).code, 0);
    ASSERT_EQ(velk({"extract", "-q", "a.velk", "-o", "out"}).code, 0);
    fs::path note = at("out") / "src" / "docs" / "deep" / "note.txt";
    write_file(note, "changed");

    result ask = velk({"extract", "-q", "a.velk", "-o", "out"});  // no terminal to ask on
    EXPECT_EQ(ask.code, 1);
    EXPECT_NE(ask.err.find("exists (use --overwrite=all, never or rename)"), std::string::npos) << ask.err;
    EXPECT_EQ(read_file(note), "changed");

    EXPECT_EQ(velk({"extract", "-q", "--overwrite=never", "a.velk", "-o", "out"}).code, 0);
    EXPECT_EQ(read_file(note), "changed");
    EXPECT_EQ(velk({"extract", "-q", "--overwrite=rename", "a.velk", "-o", "out"}).code, 0);
    EXPECT_EQ(read_file(note), "changed");
    EXPECT_EQ(read_file(note.parent_path() / "note_1.txt"), "a note\n");
    EXPECT_EQ(velk({"extract", "-q", "--overwrite=all", "a.velk", "-o", "out"}).code, 0);
    EXPECT_EQ(read_file(note), "a note\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(at("out")), fs::directory_iterator()), 1);
}

// PATHs select what extract writes and list shows: a folder with what lies
// below it, globs within a name or across folders; unselected folders are
// not made, and blocks that hold no selected file are stepped over.
TEST_F(velk_cli, extract_and_list_take_a_selection) {
    ASSERT_EQ(velk({"create", "-q", "--resource-forks", "a.velk", "src"}).code, 0);
    const struct {
        const char* name;
        std::vector<std::string> paths;
        std::vector<std::string> extracted;  // every entry below out, sorted
    } cases[] = {
        {"a_file", {"src/text.txt"}, {"src", "src/text.txt"}},
        {"a_folder_with_what_it_holds", {"src/docs"},
         {"src", "src/docs", "src/docs/deep", "src/docs/deep/note.txt", "src/docs/zero"}},
        {"a_trailing_separator", {"src/docs/deep/"}, {"src", "src/docs", "src/docs/deep", "src/docs/deep/note.txt"}},
        {"a_glob_within_a_name", {"src/t*"}, {"src", "src/text.txt", "src/tool.sh"}},
        {"a_glob_across_folders", {"**/note.*"}, {"src", "src/docs", "src/docs/deep", "src/docs/deep/note.txt"}},
        {"an_empty_folder", {"src/empty"}, {"src", "src/empty"}},
        {"two_paths", {"src/app", "src/docs/zero"}, {"src", "src/app", "src/app.rsrc", "src/docs", "src/docs/zero"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(at("out"));
        std::vector<std::string> words = {"extract", "-q", "a.velk", "-o", "out"};
        words.insert(words.end(), c.paths.begin(), c.paths.end());
        result x = velk(words);
        ASSERT_EQ(x.code, 0) << x.err;
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(at("out")))
            found.push_back(fs::relative(e.path(), at("out")).generic_string());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.extracted);
        if (std::string(c.name) == "a_file") {
            EXPECT_EQ(read_file(at("out") / "src" / "text.txt"), read_file(at("src") / "text.txt"));
        }

        std::vector<std::string> list = {"list", "-q", "a.velk"};
        list.insert(list.end(), c.paths.begin(), c.paths.end());
        result l = velk(list);
        ASSERT_EQ(l.code, 0) << l.err;
        std::string listed;
        for (const std::string& e : c.extracted) {
            if (e == "src" && std::string(c.name) != "a_folder_with_what_it_holds" && c.paths[0] != "src") continue;
            if (e.ends_with(".rsrc")) continue;
            const bool folder = fs::is_directory(at("out") / e);
            // A folder is listed when it is selected, not when it is only on the way.
            bool selected = !folder;
            for (const std::string& p : c.paths) {
                std::string trimmed = p.ends_with("/") ? p.substr(0, p.size() - 1) : p;
                if (e == trimmed || e.starts_with(trimmed + "/")) selected = true;
            }
            if (selected) listed += e + (folder ? "/" : "") + "\n";
        }
        EXPECT_EQ(l.out, listed);
    }

    // A path that matches nothing is named, and fails the run.
    for (const char* command : {"extract", "list"}) {
        fs::remove_all(at("out"));
        result r = velk({command, "-q", "a.velk", "-o", "out", "src/app", "src/nothing*"});
        if (std::string(command) == "list") r = velk({command, "-q", "a.velk", "src/app", "src/nothing*"});
        EXPECT_EQ(r.code, 1) << command;
        EXPECT_NE(r.err.find("src/nothing*: not found in the archive"), std::string::npos) << r.err;
    }

    // A damaged block outside the selection is stepped over, not decoded:
    // the selected file comes out; velk test still finds the damage.
    std::string bytes = read_file(at("a.velk"));
    write_file(at("damaged.velk"), bytes);
    ASSERT_EQ(velk({"create", "-q", "--per-file", "-m", "store", "b.velk", "src"}).code, 0);
    std::string per_file = read_file(at("b.velk"));
    const std::size_t at_text = per_file.find("line 5 of a compressible");
    ASSERT_NE(at_text, std::string::npos);
    per_file[at_text] ^= 1;
    write_file(at("b.velk"), per_file);
    fs::remove_all(at("out"));
    result d = velk({"extract", "-q", "b.velk", "-o", "out", "src/app"});
    EXPECT_EQ(d.code, 0) << d.err;
    EXPECT_EQ(velk({"test", "-q", "b.velk"}).code, 3);
}

// A folder is never deleted to put a file of its name in its place.
TEST_F(velk_cli, extract_never_deletes_a_folder_for_a_file) {
    ASSERT_EQ(velk({"create", "-q", "a.velk", "src"}).code, 0);
    fs::create_directories(at("out") / "src" / "app");
    write_file(at("out") / "src" / "app" / "mine", "mine");
    result x = velk({"extract", "-q", "--overwrite=all", "a.velk", "-o", "out"});
    EXPECT_EQ(x.code, 1);
    EXPECT_NE(x.err.find(shown("out/src/app") + " is a folder; a file of that name was not extracted"), std::string::npos) << x.err;
    EXPECT_EQ(read_file(at("out") / "src" / "app" / "mine"), "mine");
}

#ifndef _WIN32
// On POSIX a backslash is a character of a folder's name, not a separator.
TEST_F(velk_cli, a_backslash_in_the_destination_is_part_of_its_name) {
    ASSERT_EQ(velk({"create", "-q", "a.velk", "src"}).code, 0);
    fs::create_directories(at("x\\y"));
    result x = velk({"extract", "a.velk", "-o", "x\\y"});
    EXPECT_EQ(x.code, 0) << x.err;
    EXPECT_TRUE(fs::exists(at("x\\y") / "src" / "docs" / "deep" / "note.txt"));
    EXPECT_FALSE(fs::exists(at("x")));
    fs::create_directories(at("run\\here"));
    ASSERT_EQ(velk({"sfx", "-q", "setup", "src"}).code, 0);
    result r = run(at("run\\here"), native(at("setup").string()), {"-q"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(at("run\\here") / "src" / "app"));
    EXPECT_FALSE(fs::exists(at("run")));
}

// While the archive is extracted into it, the staging folder is its
// owner's alone, whatever the umask. velk waits there for its passphrase
// on a FIFO, and the script looks before it sends one.
TEST_F(velk_cli, the_staging_folder_is_private_while_it_exists) {
    ASSERT_EQ(velk({"create", "-q", "-e", "--passphrase-fd=0", "a.velk", "src"}, "sesame\n").code, 0);
    const std::string script =
        "umask 022; mkfifo pass; \"$0\" extract -q --passphrase-fd=3 a.velk -o out 3<pass & exec 4>pass;"
        " for i in $(seq 200); do d=$(ls -d out/.velk-extract-* 2>/dev/null) && break; sleep 0.05; done;"
        " stat -c %a \"$d\" > mode; echo sesame >&4; exec 4>&-; wait $!";
    result r = run(work(), "/bin/sh", {"-c", script, velk_path()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(at("mode")), "700\n");
    EXPECT_EQ(read_file(at("out") / "src" / "docs" / "deep" / "note.txt"), "a note\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(at("out")), fs::directory_iterator()), 1) << "staging left";
}

// Links in the destination where the archive has a folder and a file: each
// policy replaces, keeps or steps around the link itself, and nothing is
// ever written, changed or removed in the folder it points to.
TEST_F(velk_cli, extract_follows_no_link_in_the_destination) {
    ASSERT_EQ(velk({"create", "-q", "a.velk", "src"}).code, 0);
    fs::create_directories(at("canary") / "deep");
    write_file(at("canary") / "deep" / "note.txt", "canary note");
    write_file(at("canary") / "app", "canary app");
    const auto before = archived_state(at("canary"));
    struct case_ {
        const char* policy;
        const char* docs;  // where the archive's docs folder lands
        const char* app;   // and its file app
        bool links_stay;
    };
    for (const case_& c : {case_{"all", "docs", "app", false}, case_{"never", nullptr, nullptr, true},
                           case_{"rename", "docs_1", "app_1", true}}) {
        SCOPED_TRACE(c.policy);
        fs::path out = at(std::string("out-") + c.policy), src = out / "src";
        fs::create_directories(src);
        fs::create_directory_symlink(at("canary"), src / "docs");
        fs::create_symlink(at("canary") / "app", src / "app");
        result x = velk({"extract", "-q", std::string("--overwrite=") + c.policy, "a.velk", "-o", out.string()});
        EXPECT_EQ(x.code, 0) << x.err;
        EXPECT_EQ(archived_state(at("canary")), before);
        EXPECT_EQ(fs::is_symlink(src / "docs"), c.links_stay);
        EXPECT_EQ(fs::is_symlink(src / "app"), c.links_stay);
        if (c.docs) {
            EXPECT_FALSE(fs::is_symlink(src / c.docs));
            EXPECT_EQ(read_file(src / c.docs / "deep" / "note.txt"), "a note\n");
        }
        if (c.app) {
            EXPECT_FALSE(fs::is_symlink(src / c.app));
            EXPECT_EQ(read_file(src / c.app), "data fork of app");
        }
    }
}

// Another process swaps a folder of the destination for a link to a folder
// outside, and back, again and again while extraction runs: each run
// either succeeds or stops on an error naming what changed, and nothing
// outside is ever written, changed or removed.
TEST_F(velk_cli, a_folder_swapped_for_a_link_during_extraction_leads_nowhere) {
    for (int i = 0; i < 200; ++i) write_file(at("src") / "docs" / ("f" + std::to_string(i)), std::to_string(i));
    ASSERT_EQ(velk({"create", "-q", "-m", "store", "a.velk", "src"}).code, 0);
    fs::create_directories(at("canary"));
    for (int i = 0; i < 200; i += 7) write_file(at("canary") / ("f" + std::to_string(i)), "canary");
    const auto before = archived_state(at("canary"));
    ASSERT_EQ(velk({"extract", "-q", "a.velk", "-o", "out"}).code, 0);
    const fs::path docs = at("out") / "src" / "docs", link = at("out") / "src" / "docs.link";
    fs::create_directory_symlink(at("canary"), link);
    if (!velmora::test::exchange_entries(docs.string(), link.string()) ||
        !velmora::test::exchange_entries(docs.string(), link.string()))
        GTEST_SKIP() << "this system cannot exchange two entries";
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        std::error_code ignored;
        while (!stop) {
            velmora::test::exchange_entries(docs.string(), link.string());
            // A run that replaced the link with a folder: plant it again.
            if (!fs::is_symlink(docs, ignored) && !fs::is_symlink(link, ignored)) {
                fs::remove_all(link, ignored);
                fs::create_directory_symlink(at("canary"), link, ignored);
            }
        }
    });
    int runs = 0;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3); std::chrono::steady_clock::now() < end;
         ++runs) {
        result x = velk({"extract", "-q", "--overwrite=all", "a.velk", "-o", "out"});
        EXPECT_TRUE(x.code == 0 || x.code == 1) << x.err;
        if (archived_state(at("canary")) != before) break;
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(archived_state(at("canary")), before) << "after " << runs << " runs";
}

// A file of the destination that has another name outside it: replacing
// it gives the name new contents and leaves the other name's bytes, mode
// and time as they were.
TEST_F(velk_cli, replacing_a_file_leaves_its_other_names_alone) {
    ASSERT_EQ(velk({"create", "-q", "a.velk", "src"}).code, 0);
    fs::create_directories(at("outside"));
    write_file(at("outside") / "precious", "precious bytes");
    fs::permissions(at("outside") / "precious", fs::perms(0640));
    const auto before = archived_state(at("outside"));
    fs::create_directories(at("out") / "src");
    fs::create_hard_link(at("outside") / "precious", at("out") / "src" / "tool.sh");
    result x = velk({"extract", "-q", "--overwrite=all", "a.velk", "-o", "out"});
    EXPECT_EQ(x.code, 0) << x.err;
    EXPECT_EQ(read_file(at("out") / "src" / "tool.sh"), "#!/bin/sh\necho hi\n");
    EXPECT_EQ(archived_state(at("outside")), before);
    EXPECT_EQ(fs::hard_link_count(at("outside") / "precious"), 1u);
}

// A tree 400 folders deep merges into a copy of itself with a limit on
// open descriptors that holding one per level on both sides would pass:
// the walk keeps only a few open.
TEST_F(velk_cli, a_deep_tree_merges_into_a_copy_of_itself) {
    fs::path deep = at("deep");
    fs::create_directories(deep);
    fs::path at_level = deep;
    for (int level = 0; level < 400; ++level) {
        at_level /= "d";
        fs::create_directories(at_level);
        write_file(at_level / "f", std::to_string(level));
    }
    ASSERT_EQ(velk({"create", "-q", "d.velk", "deep"}).code, 0);
    ASSERT_EQ(velk({"extract", "-q", "d.velk", "-o", "out"}).code, 0);
    write_file(at("out") / fs::relative(at_level, work()) / "f", "changed");
    auto limited = [&](const std::string& policy) {
        return run(work(), "/bin/sh",
                   {"-c", "ulimit -n 256; exec \"$0\" extract -q --overwrite=" + policy + " d.velk -o out", velk_path()});
    };
    result never = limited("never");
    EXPECT_EQ(never.code, 0) << never.err;
    EXPECT_EQ(read_file(at("out") / fs::relative(at_level, work()) / "f"), "changed");
    result all = limited("all");
    EXPECT_EQ(all.code, 0) << all.err;
    EXPECT_EQ(archived_state(at("out") / "deep"), archived_state(deep));
}

#endif

#ifdef _WIN32
// A file that another program holds open cannot be replaced: extract names
// it, keeps its old contents, replaces the others and exits 1.
TEST_F(velk_cli, a_file_held_open_is_named_and_the_others_still_replaced) {
    ASSERT_EQ(velk({"create", "-q", "a.velk", "src"}).code, 0);
    ASSERT_EQ(velk({"extract", "-q", "a.velk", "-o", "out"}).code, 0);
    const fs::path app = at("out") / "src" / "app", text = at("out") / "src" / "text.txt";
    write_file(app, "old app");
    write_file(text, "old text");
    result x{};
    {
        velmora::test::held_file held(app.string());
        ASSERT_TRUE(held.held());
        x = velk({"extract", "--overwrite=all", "a.velk", "-o", "out"});
    }
    EXPECT_EQ(x.code, 1) << x.err;
    EXPECT_NE(x.err.find(shown("out/src/app") + " is open in another program; it was not extracted"), std::string::npos) << x.err;
    EXPECT_EQ(read_file(app), "old app");
    EXPECT_NE(read_file(text), "old text");
    EXPECT_EQ(std::distance(fs::directory_iterator(at("out")), fs::directory_iterator()), 1) << "staging left";
}

#endif

// A damaged second block: without --keep-broken nothing of the run stays;
// with it, the first block's file and the broken one as .broken, exit 3.
TEST_F(velk_cli, keep_broken_keeps_what_a_failed_run_extracted) {
    namespace fv = format::velk;
    std::string archive = fv::test::plain_archive([](fv::writer& w) {
        for (std::uint64_t id = 1; id <= 2; ++id)
            w.element(fv::element_plan(fv::kind::file).with(fv::attribute::id, id).with(fv::attribute::parent, 0)
                          .with(fv::attribute::index, id - 1));
        fv::test::write_catalog(w, 1, {fv::property_block().name("a"), fv::property_block().name("b")});
        for (std::uint64_t id = 1; id <= 2; ++id)
            w.fork(fv::element_plan(fv::kind::fork).with(fv::attribute::parent, id).with(fv::attribute::block, id)
                       .with(fv::attribute::offset, 0).with(fv::attribute::size, 5),
                   fv::fork_type::data);
        fv::test::write_block(w, 1, "first", {fv::codec::crc32()});
        fv::test::write_block(w, 2, "after", {fv::codec::crc32()});
    });
    archive[archive.rfind("after")] ^= 1;
    write_file(at("bad.velk"), archive);
    result plain = velk({"extract", "-q", "bad.velk", "-o", "out"});
    EXPECT_EQ(plain.code, 3) << plain.err;
    EXPECT_TRUE(fs::is_empty(at("out")));
    // The message names what was lost, and the way to keep it.
    EXPECT_NE(plain.err.find("; the failed block held 1 file: b; --keep-broken keeps what could be decoded\n"),
              std::string::npos)
        << plain.err;
    result kept = velk({"extract", "-q", "--keep-broken", "bad.velk", "-o", "out"});
    EXPECT_EQ(kept.code, 3) << kept.err;
    EXPECT_NE(kept.err.find("CRC mismatch"), std::string::npos) << kept.err;
    EXPECT_NE(kept.err.find("; the failed block held 1 file: b\n"), std::string::npos) << kept.err;
    EXPECT_EQ(archived_state(at("out")).size(), 2u);
    EXPECT_EQ(read_file(at("out") / "a"), "first");
    EXPECT_EQ(read_file(at("out") / "b.broken"), std::string("after").replace(0, 1, 1, 'a' ^ 1));
}

// Blocks with maps of their inner blocks are read ahead and decoded on
// workers; a damaged one must end exactly as with one thread, each block
// decoded with its own map, and cost only its own file.
TEST_F(velk_cli, damage_in_mapped_blocks_ends_as_with_one_thread) {
    fs::create_directories(at("m"));
    for (int f = 0; f < 4; ++f) {
        std::string text;
        for (unsigned i = 0; text.size() < 120000; ++i)
            text += "line " + std::to_string(i * 2654435761u % 100003 + f) + " of file " + std::to_string(f) + "\n";
        write_file(at("m") / ("f" + std::to_string(f)), text);
    }
    ASSERT_EQ(velk({"create", "-q", "--solid-size=64K", "--block-size=16K", "m.velk", "m"}).code, 0);
    std::string archive = read_file(at("m.velk"));
    for (const std::size_t at : {archive.size() / 2, archive.size() * 3 / 4}) {
        std::string damaged = archive;
        damaged[at] ^= 0x20;
        write_file(this->at("bad.velk"), damaged);
        std::map<std::string, std::string> state[2];
        std::string said[2];
        for (int t = 0; t < 2; ++t) {
            const fs::path out = this->at("out" + std::to_string(t));
            fs::remove_all(out);
            result r = velk({"extract", "-q", "--keep-broken", t ? "-j4" : "-j1", "bad.velk", "-o", out.filename().string()});
            said[t] = std::to_string(r.code) + " " + r.err;
            state[t] = archived_state(out);
            // A failed run leaves its folders the time it made them at.
            for (auto& [path, what] : state[t])
                if (what.rfind("/", 0) == 0) what = "/";
        }
        EXPECT_EQ(said[1], said[0]) << "damage at " << at;
        EXPECT_NE(said[0].rfind("0 ", 0), 0u) << said[0];
        EXPECT_EQ(state[1], state[0]) << "damage at " << at;
        // --keep-broken goes on past the damaged block: the other three
        // files come out whole.
        std::size_t whole = 0;
        for (int f = 0; f < 4; ++f) whole += state[0].count("m/f" + std::to_string(f)) != 0;
        EXPECT_EQ(whole, 3u) << "damage at " << at;
    }
}

#ifdef _WIN32
// "ab:c.txt" is repaired to "ab_c.txt", the name of another file of the
// archive: never silently one file.
TEST_F(velk_cli, names_that_meet_after_repair_are_never_one_file) {
    namespace fv = format::velk;
    std::string archive = fv::test::plain_archive([](fv::writer& w) {
        for (std::uint64_t id = 1; id <= 2; ++id)
            w.element(fv::element_plan(fv::kind::file).with(fv::attribute::id, id).with(fv::attribute::parent, 0)
                          .with(fv::attribute::index, id - 1));
        fv::test::write_catalog(w, 1, {fv::property_block().name("ab:c.txt"), fv::property_block().name("ab_c.txt")});
        for (std::uint64_t id = 1; id <= 2; ++id)
            w.fork(fv::element_plan(fv::kind::fork).with(fv::attribute::parent, id).with(fv::attribute::block, 1)
                       .with(fv::attribute::offset, id - 1).with(fv::attribute::size, 1),
                   fv::fork_type::data);
        fv::test::write_block(w, 1, "12");
    });
    write_file(at("two.velk"), archive);
    result renamed = velk({"extract", "-q", "--overwrite=rename", "two.velk", "-o", "r"});
    EXPECT_EQ(renamed.code, 0) << renamed.err;
    EXPECT_NE(renamed.err.find("ab:c.txt and ab_c.txt both extract as ab_c.txt"), std::string::npos) << renamed.err;
    EXPECT_EQ(read_file(at("r") / "ab_c.txt"), "1");
    EXPECT_EQ(read_file(at("r") / "ab_c_1.txt"), "2");
    result never = velk({"extract", "-q", "--overwrite=never", "two.velk", "-o", "n"});
    EXPECT_EQ(never.code, 0) << never.err;
    EXPECT_NE(never.err.find("the first is kept"), std::string::npos) << never.err;
    EXPECT_EQ(archived_state(at("n")).size(), 1u);
    EXPECT_EQ(read_file(at("n") / "ab_c.txt"), "1");
}

#endif

}  // namespace
}  // namespace velmora::test
