// The velk tool driven as a user drives it: its real executable, in a
// temporary folder, with exit codes, messages and the files it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "races.h"
#include "format/velk/fixtures.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"

namespace {

// Zeros that take a few seconds to decode: the sanitizers' builds are
// about thirty times slower, and their runs get less.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t long_decode_bytes = 16u << 20;
#else
constexpr std::size_t long_decode_bytes = 192u << 20;
#endif

namespace fs = std::filesystem;
using velmora::test::read_file;
using velmora::test::write_file;

#ifdef _WIN32
constexpr bool windows = true;
#else
constexpr bool windows = false;
#endif

// A path as the shell of this system takes it (Wine maps / to drive Z:).
std::string native(std::string p) {
    if (windows) {
        if (!p.empty() && p[0] == '/') p = "Z:" + p;
        for (char& c : p)
            if (c == '/') c = '\\';
    }
    return p;
}

std::string velk_path() { return native(std::string(VELMORA_BUILD_DIR) + "/tools/velk/velk" + (windows ? ".exe" : "")); }

std::string quoted(const std::string& word) {
    if (windows) return "\"" + word + "\"";
    std::string q = "'";
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct result {
    int code;
    std::string out;
    std::string err;
};

// Runs `program words...` in `cwd`, with `input` as standard input.
result run(const fs::path& cwd, const std::string& program, const std::vector<std::string>& words,
           const std::string& input = {}) {
    fs::path in = cwd.parent_path() / "stdin.txt", out = cwd.parent_path() / "stdout.txt",
             err = cwd.parent_path() / "stderr.txt";
    write_file(in, input);
    std::string command = windows ? "\"cd /d " : "cd ";
    command += quoted(native(cwd.string()));
    command += " && ";
    command += quoted(program);
    for (const std::string& w : words) {
        command += ' ';
        command += quoted(w);
    }
    command += " < ";
    command += quoted(native(in.string()));
    command += " > ";
    command += quoted(native(out.string()));
    command += " 2> ";
    command += quoted(native(err.string()));
    if (windows) command += '"';  // cmd /c takes the whole line in one pair of quotes
    int status = std::system(command.c_str());
    int code = windows ? status : (status >> 8) & 0xFF;
    auto text = [](std::string t) {  // Windows text mode writes \r\n
        std::erase(t, '\r');
        return t;
    };
    return {code, text(read_file(out)), text(read_file(err))};
}

using clock_type = fs::file_time_type::clock;
const fs::file_time_type year_2001 = std::chrono::time_point_cast<fs::file_time_type::duration>(
    clock_type::from_sys(std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{2001} / 1 / 1}}));

// Every entry below `root`: contents (or "/" for folders), time and, on
// POSIX, the permission bits.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    return velmora::test::snapshot(root, [](const fs::directory_entry& e) {
        std::string what = velmora::test::summary(velmora::test::contents_of(e), 40);
        // An archive keeps one time per file: a resource fork has none of its
        // own. (The C++ library cannot set a folder's time on Windows, so the
        // fixture's folders have none to compare there.)
        if (e.path().extension() != ".rsrc" && !(windows && e.is_directory()))
            what += " @" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                              fs::last_write_time(e.path()) - year_2001)
                                              .count());
        if (!windows) what += " " + std::to_string(static_cast<int>(e.status().permissions()));
        return what;
    });
}

class velk_cli : public ::testing::Test {
protected:
    velk_cli() {
        fs::create_directories(work());
        // A small tree: nested and empty folders, an empty file, a file
        // beside its resource fork, an executable, a compressible file.
        fs::path src = work() / "src";
        fs::create_directories(src / "docs" / "deep");
        fs::create_directories(src / "empty");
        write_file(src / "docs" / "deep" / "note.txt", "a note\n");
        write_file(src / "docs" / "zero", "");
        write_file(src / "app", "data fork of app");
        write_file(src / "app.rsrc", "resource fork of app");
        std::string text;
        for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i % 97) + " of a compressible text\n";
        write_file(src / "text.txt", text);
        write_file(src / "tool.sh", "#!/bin/sh\necho hi\n");
        if (!windows) {
            fs::permissions(src / "tool.sh", fs::perms(0755));
            fs::permissions(src / "docs" / "zero", fs::perms(0600));
        }
        int minute = 0;
        for (const auto& e : std::vector<fs::path>{src / "docs" / "deep" / "note.txt", src / "docs" / "zero", src / "app",
                                                   src / "app.rsrc", src / "text.txt", src / "tool.sh",
                                                   src / "docs" / "deep", src / "docs", src / "empty", src}) {
            ++minute;
            if (!windows || !fs::is_directory(e)) fs::last_write_time(e, year_2001 + std::chrono::minutes(minute));
        }
    }

    fs::path work() const { return dir / "work"; }
    result velk(const std::vector<std::string>& words, const std::string& input = {}) {
        return run(work(), velk_path(), words, input);
    }
    fs::path at(const std::string& name) const { return work() / name; }

    velmora::test::temp_dir dir;
};

TEST_F(velk_cli, version_help_and_bad_command_lines) {
    result v = velk({"--version"});
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out.rfind("velk ", 0), 0u) << v.out;
    for (const char* command : {"create", "sfx", "list", "test", "extract"}) {
        result h = velk({command, "--help"});
        EXPECT_EQ(h.code, 0) << command;
        EXPECT_NE(h.out.find("usage: velk " + std::string(command)), std::string::npos) << command << h.out;
    }
    struct bad {
        std::vector<std::string> words;
        const char* message;
    };
    for (const bad& b : std::vector<bad>{
             {{}, "usage: velk COMMAND"},
             {{"frobnicate"}, "unknown command \"frobnicate\""},
             {{"create", "--bogus", "a.velk", "src"}, "unknown option --bogus"},
             {{"create", "a.velk"}, "create needs an output and at least one path"},
             {{"create", "--method=zip", "a.velk", "src"}, "--method must be sort, context or store"},
             {{"create", "-m", "context", "--memory=3M", "a.velk", "src"}, "--memory must be a power of two"},
             {{"create", "--order=4", "a.velk", "src"}, "--order and --memory belong to --method=context"},
             {{"create", "--passphrase-file=p", "a.velk", "src"}, "only used with --encrypt"},
             {{"extract", "--overwrite=maybe", "a.velk"}, "--overwrite must be ask, all, never or rename"},
             {{"list"}, "list needs one archive"},
             {{"create", "-j", "many", "a.velk", "src"}, "--threads needs a number"},
             {{"create", "--threads=5000", "a.velk", "src"}, "--threads must be from 0"},
             {{"create", "--per-file", "--solid-size=1M", "a.velk", "src"}, "--solid-size and --per-file exclude"},
             {{"extract", "--threads=-1", "a.velk"}, "--threads needs a number"},
         }) {
        result r = velk(b.words);
        EXPECT_EQ(r.code, 2) << b.message;
        EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(at("a.velk")));
}

// What create writes, extract gives back: bytes, times and permissions.
TEST_F(velk_cli, create_then_extract_gives_back_the_tree) {
    const auto original = snapshot(at("src"));
    fs::path pass = at("pass.txt");
    write_file(pass, "correct horse\n");
    struct settings {
        const char* name;
        std::vector<std::string> options;
        std::string input;
    };
    for (const settings& s : std::vector<settings>{
             {"defaults", {}, ""},
             {"stored_per_file", {"-m", "store", "--per-file", "--no-crc"}, ""},
             {"block_sorting", {"--method=sort", "--block-size=64K", "--chunk-size=1K"}, ""},
             {"context_small", {"-m", "context", "--order", "4", "--memory", "1M", "--filter=x86"}, ""},
             {"powerpc_filter_solid", {"--filter=ppc", "--solid"}, ""},
             {"encrypted", {"-e", "--passphrase-file=" + native(pass.string())}, ""},
             {"names_encrypted", {"--encrypt-names", "--passphrase-fd=0"}, "correct horse\n"},
         }) {
        SCOPED_TRACE(s.name);
        std::vector<std::string> words = {"create", "-q", "--resource-forks"};
        words.insert(words.end(), s.options.begin(), s.options.end());
        words.push_back("a.velk");
        words.push_back("src");
        result c = velk(words, s.input);
        ASSERT_EQ(c.code, 0) << c.err;
        EXPECT_EQ(c.err, "");

        fs::remove_all(at("out"));
        std::vector<std::string> extract = {"extract", "-q", "a.velk", "-o", "out"};
        if (!s.input.empty() || s.name == std::string("encrypted"))
            extract.push_back("--passphrase-file=" + native(pass.string()));
        result x = velk(extract);
        ASSERT_EQ(x.code, 0) << x.err;
        auto back = snapshot(at("out") / "src");
        EXPECT_EQ(back, original);
        // Nothing but the tree is left in the destination (no staging folder).
        EXPECT_EQ(std::distance(fs::directory_iterator(at("out")), fs::directory_iterator()), 1);
        fs::remove(at("a.velk"));
    }
}

// Names from every plane, through create and extract: none makes the
// archive unreadable, and each comes back as it was.
TEST_F(velk_cli, names_from_every_plane_come_back) {
    auto u8 = [](const fs::path& p) {
        std::u8string s = p.generic_u8string();
        return std::string(s.begin(), s.end());
    };
    auto from_u8 = [](const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); };
    const std::vector<std::string> names = {
        "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87.txt",  // basic plane
        "\xF0\x9F\x98\x80 smile.txt",                  // U+1F600, an emoji
        "\xF0\xA0\x80\x80\xF0\xAA\x9B\x94",           // ideographs of the second plane
        "\xF3\xB0\x80\x80 \xF4\x8F\xBF\xBD",           // private use, planes 15 and 16
    };
    fs::path src = at("planes");
    fs::create_directories(src / from_u8("\xF0\x9F\x93\x81"));
    std::vector<std::string> expected = {"\xF0\x9F\x93\x81"};
    for (const std::string& n : names) {
        write_file(src / from_u8("\xF0\x9F\x93\x81") / from_u8(n), std::to_string(n.size()));
        expected.push_back("\xF0\x9F\x93\x81/" + n);
    }
    std::sort(expected.begin(), expected.end());

    result c = velk({"create", "-q", "-m", "store", "a.velk", "planes"});
    ASSERT_EQ(c.code, 0) << c.err;
    // Stored names are plain: U+1F600 as its two surrogates, which every
    // reader decodes, never as the four-byte form.
    const std::string bytes = read_file(at("a.velk"));
    EXPECT_EQ(bytes.find("\xF0\x9F\x98\x80"), std::string::npos);
    EXPECT_NE(bytes.find("\xED\xA0\xBD\xED\xB8\x80"), std::string::npos);
    EXPECT_EQ(velk({"test", "-q", "a.velk"}).code, 0);
    result x = velk({"extract", "-q", "a.velk", "-o", "out"});
    ASSERT_EQ(x.code, 0) << x.err;
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(at("out") / "planes")) {
        found.push_back(u8(e.path().lexically_relative(at("out") / "planes")));
        if (e.is_regular_file()) {
            EXPECT_EQ(read_file(e.path()), std::to_string(found.back().size() - found.back().find('/') - 1));
        }
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

TEST_F(velk_cli, list_and_test_report_what_the_archive_holds) {
    ASSERT_EQ(velk({"create", "-q", "--resource-forks", "-m", "sort", "a.velk", "src"}).code, 0);
    result l = velk({"list", "a.velk"});
    ASSERT_EQ(l.code, 0) << l.err;
    EXPECT_NE(l.out.find("Modified"), std::string::npos);
    EXPECT_NE(l.out.find("src/docs/deep/note.txt"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("src/empty/"), std::string::npos);
    EXPECT_NE(l.out.find("(resource fork)"), std::string::npos);
    EXPECT_NE(l.out.find(" sort "), std::string::npos);
    EXPECT_NE(l.out.find("5 files, 4 folders"), std::string::npos) << l.out;
    result names = velk({"list", "-q", "a.velk"});
    EXPECT_NE(names.out.find("src/app\n"), std::string::npos) << names.out;

    result t = velk({"test", "-v", "a.velk"});
    EXPECT_EQ(t.code, 0) << t.err;
    EXPECT_NE(t.err.find("a.velk: everything is OK"), std::string::npos) << t.err;
    EXPECT_NE(t.err.find("testing src/docs/deep/note.txt"), std::string::npos) << t.err;
    EXPECT_NE(t.err.find("% ("), std::string::npos) << t.err;  // plain progress lines off a terminal
    EXPECT_FALSE(fs::exists(at("src") / "src"));  // test writes nothing

    // One flipped byte of stored contents fails its CRC.
    ASSERT_EQ(velk({"create", "-q", "-m", "store", "b.velk", "src"}).code, 0);
    std::string bytes = read_file(at("b.velk"));
    bytes[bytes.find("line 5 of a compressible")] ^= 0x20;
    write_file(at("b.velk"), bytes);
    result bad = velk({"test", "b.velk"});
    EXPECT_EQ(bad.code, 3);
    EXPECT_NE(bad.err.find("b.velk: CRC mismatch, data is invalid"), std::string::npos) << bad.err;

    write_file(at("c.velk"), "not an archive at all");
    result junk = velk({"list", "c.velk"});
    EXPECT_EQ(junk.code, 3);
    EXPECT_NE(junk.err.find("c.velk is not a velk archive"), std::string::npos) << junk.err;
}

// A file from before 1970 lists with its date (the Windows time functions
// convert none of those).
TEST_F(velk_cli, list_shows_dates_before_1970) {
    fs::create_directories(at("old"));
    write_file(at("old") / "sixties.txt", "1960");
    // 1960-06-15 12:00 UTC: the same date in every time zone.
    const std::chrono::sys_seconds sixties = std::chrono::sys_days{std::chrono::year{1960} / 6 / 15} + std::chrono::hours(12);
    fs::last_write_time(at("old") / "sixties.txt", std::chrono::time_point_cast<fs::file_time_type::duration>(
                                                       clock_type::from_sys(sixties)));
    ASSERT_EQ(velk({"create", "-q", "o.velk", "old"}).code, 0);
    result l = velk({"list", "o.velk"});
    ASSERT_EQ(l.code, 0) << l.err;
    EXPECT_NE(l.out.find("1960-06-15 "), std::string::npos) << l.out;
}

TEST_F(velk_cli, passphrases_are_checked) {
    fs::path right = at("right.txt"), wrong = at("wrong.txt");
    write_file(right, "open sesame\r\n");
    write_file(wrong, "open barley\n");
    for (const char* mode : {"-e", "--encrypt-names"}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(velk({"create", "-q", mode, "--passphrase-file", native(right.string()), "a.velk", "src"}).code, 0);
        result w = velk({"extract", "-q", "a.velk", "-o", "out", "--passphrase-file", native(wrong.string())});
        EXPECT_EQ(w.code, 4);
        EXPECT_NE(w.err.find("a.velk: wrong passphrase"), std::string::npos) << w.err;
        result none = velk({"test", "-q", "a.velk"});
        EXPECT_EQ(none.code, 4);
        EXPECT_NE(none.err.find("a.velk: a passphrase is needed"), std::string::npos) << none.err;
        EXPECT_FALSE(fs::exists(at("out") / "src"));
        EXPECT_EQ(velk({"test", "-q", "a.velk", "--passphrase-fd", "0"}, "open sesame\n").code, 0);
        fs::remove(at("a.velk"));
    }
    // Never from the command line, and never empty.
    result empty = velk({"create", "-q", "-e", "--passphrase-fd=0", "a.velk", "src"}, "\n");
    EXPECT_EQ(empty.code, 4);
    EXPECT_NE(empty.err.find("is empty"), std::string::npos) << empty.err;
    EXPECT_FALSE(fs::exists(at("a.velk")));
}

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

TEST_F(velk_cli, bad_inputs_leave_no_archive) {
    result missing = velk({"create", "-q", "a.velk", "src", "nowhere.txt"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("cannot read nowhere.txt"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(at("a.velk")));
#ifndef _WIN32
    fs::create_symlink("gone", at("src") / "dangling");
    result dangling = velk({"create", "-q", "--strict", "a.velk", "src"});
    EXPECT_EQ(dangling.code, 1);
    EXPECT_NE(dangling.err.find("cannot archive src/dangling: a link to nothing"), std::string::npos) << dangling.err;
    EXPECT_FALSE(fs::exists(at("a.velk")));
    fs::remove(at("src") / "dangling");
#endif

    write_file(at("a.velk"), "keep me");
    result exists = velk({"create", "-q", "a.velk", "src"});
    EXPECT_EQ(exists.code, 1);
    EXPECT_NE(exists.err.find("a.velk exists (use --force to replace it)"), std::string::npos) << exists.err;
    EXPECT_EQ(read_file(at("a.velk")), "keep me");
    EXPECT_EQ(velk({"create", "-q", "--force", "a.velk", "src"}).code, 0);
    EXPECT_EQ(velk({"test", "-q", "a.velk"}).code, 0);
    // Only the archive and the sources: no partial file was left behind.
    for (const auto& e : fs::directory_iterator(work()))
        EXPECT_TRUE(e.path().filename() == "a.velk" || e.path().filename() == "src") << e.path();

#ifndef _WIN32
    // A file size limit stands in for a full disk: the write fails, the
    // message names the file, and neither name is left.
    result full = run(work(), "/bin/sh", {"-c", "ulimit -f 8; exec \"$0\" create -q -m store b.velk src", velk_path()});
    EXPECT_EQ(full.code, 1) << full.err;
    EXPECT_NE(full.err.find("cannot write to \"b.velk\""), std::string::npos) << full.err;
    for (const auto& e : fs::directory_iterator(work()))
        EXPECT_TRUE(e.path().filename() == "a.velk" || e.path().filename() == "src") << e.path();
#endif
}

#ifndef _WIN32
// What cannot be archived as it is does not stop the archive: a dangling
// link is skipped (exit 1 at the end), a name with a backslash is stored
// repaired and read through the path it was found by, a name that is not
// UTF-8 comes back as the same bytes.
TEST_F(velk_cli, creation_skips_or_repairs_what_it_cannot_store_as_it_is) {
    fs::create_symlink("gone", at("src") / "dangling");
    fs::create_directories(at("src") / "p");
    write_file(at("src") / "p" / "q", "in p");
    write_file(at("src") / "p\\q", "p\\q!");  // the same size as p/q
    const std::string latin1 = "caf\xe9.txt";
    write_file(at("src") / latin1, "latin-1");
    result c = velk({"create", "-q", "a.velk", "src"});
    EXPECT_EQ(c.code, 1) << c.err;
    EXPECT_NE(c.err.find("velk: skipped src/dangling: a link to nothing"), std::string::npos) << c.err;
    EXPECT_NE(c.err.find("velk: storing src/p\\q as p_q"), std::string::npos) << c.err;
    result x = velk({"extract", "-q", "a.velk", "-o", "out"});
    ASSERT_EQ(x.code, 0) << x.err;
    EXPECT_EQ(read_file(at("out") / "src" / "p" / "q"), "in p");
    EXPECT_EQ(read_file(at("out") / "src" / "p_q"), "p\\q!");
    EXPECT_EQ(read_file(at("out") / "src" / latin1), "latin-1");
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("out") / "src" / "dangling")));

    result help = velk({"create", "--help"});
    EXPECT_NE(help.out.find("Symbolic links to files are followed"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("FIFOs, sockets and devices are skipped"), std::string::npos) << help.out;
}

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

// A planted link in the self-extractor's destination: nothing outside it
// is written or changed.
TEST_F(velk_cli, the_self_extractor_follows_no_link_in_its_destination) {
    ASSERT_EQ(velk({"sfx", "-q", "setup", "src"}).code, 0);
    fs::create_directories(at("canary"));
    write_file(at("canary") / "app", "canary");
    fs::create_directories(at("run") / "src");
    fs::create_symlink(at("canary") / "app", at("run") / "src" / "app");
    fs::create_directory_symlink(at("canary"), at("run") / "src" / "docs");
    result r = run(at("run"), native(at("setup").string()), {"-q"}, "y\n");
    EXPECT_NE(r.code, 0);
    EXPECT_NE((r.out + r.err).find("src/docs is a link; not followed"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(snapshot(at("canary")).size(), 1u);
    EXPECT_EQ(read_file(at("canary") / "app"), "canary");
}
#endif

// A folder is never deleted to put a file of its name in its place.
TEST_F(velk_cli, extract_never_deletes_a_folder_for_a_file) {
    ASSERT_EQ(velk({"create", "-q", "a.velk", "src"}).code, 0);
    fs::create_directories(at("out") / "src" / "app");
    write_file(at("out") / "src" / "app" / "mine", "mine");
    result x = velk({"extract", "-q", "--overwrite=all", "a.velk", "-o", "out"});
    EXPECT_EQ(x.code, 1);
    EXPECT_NE(x.err.find("out/src/app is a folder; a file of that name was not extracted"), std::string::npos) << x.err;
    EXPECT_EQ(read_file(at("out") / "src" / "app" / "mine"), "mine");
}

#ifndef _WIN32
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
    const auto before = snapshot(at("canary"));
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
        EXPECT_EQ(snapshot(at("canary")), before);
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
    const auto before = snapshot(at("canary"));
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
        if (snapshot(at("canary")) != before) break;
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(snapshot(at("canary")), before) << "after " << runs << " runs";
}

// A file of the destination that has another name outside it: replacing
// it gives the name new contents and leaves the other name's bytes, mode
// and time as they were.
TEST_F(velk_cli, replacing_a_file_leaves_its_other_names_alone) {
    ASSERT_EQ(velk({"create", "-q", "a.velk", "src"}).code, 0);
    fs::create_directories(at("outside"));
    write_file(at("outside") / "precious", "precious bytes");
    fs::permissions(at("outside") / "precious", fs::perms(0640));
    const auto before = snapshot(at("outside"));
    fs::create_directories(at("out") / "src");
    fs::create_hard_link(at("outside") / "precious", at("out") / "src" / "tool.sh");
    result x = velk({"extract", "-q", "--overwrite=all", "a.velk", "-o", "out"});
    EXPECT_EQ(x.code, 0) << x.err;
    EXPECT_EQ(read_file(at("out") / "src" / "tool.sh"), "#!/bin/sh\necho hi\n");
    EXPECT_EQ(snapshot(at("outside")), before);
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
    EXPECT_EQ(snapshot(at("out") / "deep"), snapshot(deep));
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
    EXPECT_NE(x.err.find("out/src/app is open in another program; it was not extracted"), std::string::npos) << x.err;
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
    result kept = velk({"extract", "-q", "--keep-broken", "bad.velk", "-o", "out"});
    EXPECT_EQ(kept.code, 3) << kept.err;
    EXPECT_NE(kept.err.find("CRC mismatch"), std::string::npos) << kept.err;
    EXPECT_EQ(snapshot(at("out")).size(), 2u);
    EXPECT_EQ(read_file(at("out") / "a"), "first");
    EXPECT_EQ(read_file(at("out") / "b.broken"), std::string("after").replace(0, 1, 1, 'a' ^ 1));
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
    EXPECT_EQ(snapshot(at("n")).size(), 1u);
    EXPECT_EQ(read_file(at("n") / "ab_c.txt"), "1");
}
#endif

#ifndef _WIN32
// Questions on a terminal (a pseudo-terminal made by script(1)): the
// passphrase twice without echo, replacing an output, overwriting a file.
TEST_F(velk_cli, questions_on_a_terminal) {
    if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "script(1) is not installed";
    auto on_terminal = [&](const std::string& command, const std::string& typed) {
        return run(work(), "/usr/bin/script", {"-qec", quoted(velk_path()) + " " + command, "/dev/null"}, typed);
    };
    result differ = on_terminal("create -q -e a.velk src", "one\ntwo\n");
    EXPECT_EQ(differ.code, 4);
    EXPECT_NE(differ.out.find("the two passphrases differ"), std::string::npos) << differ.out;
    EXPECT_FALSE(fs::exists(at("a.velk")));

    ASSERT_EQ(on_terminal("create -q -e a.velk src", "sesame\nsesame\n").code, 0);
    EXPECT_NE(on_terminal("create -q a.velk src", "n\n").code, 0);  // exists: not replaced
    result t = on_terminal("test a.velk", "sesame\n");
    EXPECT_EQ(t.code, 0) << t.out;
    EXPECT_NE(t.out.find("everything is OK"), std::string::npos) << t.out;

    ASSERT_EQ(on_terminal("extract -q a.velk -o out", "sesame\n").code, 0);
    fs::path note = at("out") / "src" / "docs" / "deep" / "note.txt";
    write_file(note, "changed");
    // Keep every existing file ("N": none), then replace them all ("A").
    EXPECT_EQ(on_terminal("extract -q a.velk -o out", "sesame\nN\n").code, 0);
    EXPECT_EQ(read_file(note), "changed");
    EXPECT_EQ(on_terminal("extract -q a.velk -o out", "sesame\nA\n").code, 0);
    EXPECT_EQ(read_file(note), "a note\n");
}

TEST_F(velk_cli, ctrl_c_stops_cleanly) {
    // velk waits for its passphrase on a pipe that stays silent; SIGINT then.
    std::string script = "sleep 2 | \"$0\" create -e --passphrase-fd=0 a.velk src & echo $! > pid; wait $!";
    std::thread stopper([&] {
        for (int i = 0; i < 50 && !fs::exists(at("pid")); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::system(("kill -INT $(cat " + at("pid").string() + ")").c_str());
    });
    result r = run(work(), "/bin/sh", {"-c", script, velk_path()});
    stopper.join();
    EXPECT_EQ(r.code, 130) << r.err;
    EXPECT_NE(r.err.find("interrupted; a.velk was not written"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(at("a.velk")));
}

// A small archive that decodes into a large file: SIGINT stops test and
// extract from inside the decoder, within a second, and extract leaves
// nothing behind.
TEST_F(velk_cli, ctrl_c_stops_a_long_decode_within_a_second) {
    write_file(at("zeros"), std::string(long_decode_bytes, '\0'));
    ASSERT_EQ(velk({"create", "-q", "-m", "context", "--order=2", "--memory=1M", "z.velk", "zeros"}).code, 0);
    fs::remove(at("zeros"));
    ASSERT_LT(fs::file_size(at("z.velk")), 1u << 20);
    fs::create_directories(at("out"));
    for (const std::string command : {"test", "extract -o out"}) {
        SCOPED_TRACE(command);
        fs::remove(at("pid"));
        std::string script = "\"$0\" " + command + " -q z.velk & echo $! > pid; wait $!";
        std::chrono::steady_clock::time_point signalled;
        std::thread stopper([&] {
            for (int i = 0; i < 50 && !fs::exists(at("pid")); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            signalled = std::chrono::steady_clock::now();
            std::system(("kill -INT $(cat " + at("pid").string() + ")").c_str());
        });
        result r = run(work(), "/bin/sh", {"-c", script, velk_path()});
        stopper.join();
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(1));
        EXPECT_EQ(r.code, 130) << r.err;
        EXPECT_NE(r.err.find("interrupted; "), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_empty(at("out")));
    }
}

// The passphrase is the first line: read up to its end and no further, so
// a source that stays open or never ends is neither waited for nor gathered.
TEST_F(velk_cli, passphrases_end_at_their_line) {
    fs::path file = at("pass.txt");
    write_file(file, "sesame\n");
    ASSERT_EQ(velk({"create", "-q", "-e", "--passphrase-file", file.string(), "a.velk", "src"}).code, 0);
    auto started = std::chrono::steady_clock::now();
    result open_pipe = run(work(), "/bin/sh", {"-c", "(echo sesame; sleep 5) | \"$0\" test -q --passphrase-fd=0 a.velk",
                                               velk_path()});
    EXPECT_EQ(open_pipe.code, 0) << open_pipe.err;
    // The shell waits for the pipe's writer; velk itself must not.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5) + std::chrono::milliseconds(900));
    result endless = run(work(), "/bin/sh", {"-c", "yes sesame | \"$0\" test -q --passphrase-fd=0 a.velk", velk_path()});
    EXPECT_EQ(endless.code, 0) << endless.err;
    result no_end = run(work(), "/bin/sh", {"-c", "yes | tr -d '\\n' | \"$0\" test -q --passphrase-fd=0 a.velk",
                                            velk_path()});
    EXPECT_EQ(no_end.code, 4) << no_end.err;
    EXPECT_NE(no_end.err.find("is longer than 1024 bytes"), std::string::npos) << no_end.err;

    // Creation refuses what readers would not take, and encryption without
    // the CRC that catches the 1 in 65,536 wrong passphrases its own check lets by.
    write_file(file, std::string(1025, 'p') + "\n");
    result long_one = velk({"create", "-q", "-e", "-f", "--passphrase-file", file.string(), "b.velk", "src"});
    EXPECT_EQ(long_one.code, 4) << long_one.err;
    EXPECT_FALSE(fs::exists(at("b.velk")));
    write_file(file, std::string(1024, 'p') + "\r\n");
    EXPECT_EQ(velk({"create", "-q", "-e", "--passphrase-file", file.string(), "b.velk", "src"}).code, 0);
    EXPECT_EQ(velk({"test", "-q", "--passphrase-file", file.string(), "b.velk"}).code, 0);
    for (const char* mode : {"-e", "--encrypt-names"}) {
        result no_crc = velk({"create", "-q", mode, "--no-crc", "--passphrase-file", file.string(), "c.velk", "src"});
        EXPECT_EQ(no_crc.code, 2) << mode;
        EXPECT_NE(no_crc.err.find("--no-crc cannot go with encryption"), std::string::npos) << no_crc.err;
    }
}

// Decrypted data that fails its CRC: as likely a passphrase that passed
// the 2-byte check by chance as damage. Exit code 4, and the message says both.
TEST_F(velk_cli, failure_of_decrypted_data_blames_the_passphrase_too) {
    fs::path file = at("pass.txt");
    write_file(file, "sesame\n");
    write_file(at("a.txt"), std::string(5000, 'a'));
    ASSERT_EQ(velk({"create", "-q", "-m", "store", "-e", "--passphrase-file", file.string(), "a.velk", "a.txt"}).code,
              0);
    std::string bytes = read_file(at("a.velk"));
    bytes[bytes.size() / 2] ^= 0x20;
    write_file(at("a.velk"), bytes);
    for (std::vector<std::string> command : {std::vector<std::string>{"test"}, {"extract", "-o", "out"}}) {
        command.insert(command.end(), {"-q", "--passphrase-file", file.string(), "a.velk"});
        result r = velk(command);
        EXPECT_EQ(r.code, 4) << command[0];
        EXPECT_NE(r.err.find("a.velk: wrong passphrase or damaged archive (CRC mismatch"), std::string::npos) << r.err;
    }
}

// A name with control characters is listed escaped, one line per entry,
// and extracted under its real name.
TEST_F(velk_cli, control_characters_in_names_are_listed_escaped) {
    const std::string name = "forged\nnew line\r\x1b[2K";
    fs::create_directories(at("in"));
    write_file(at("in") / name, "x");
    ASSERT_EQ(velk({"create", "-q", "a.velk", "in"}).code, 0);
    result l = velk({"list", "-q", "a.velk"});
    EXPECT_EQ(l.out, "in/\nin/forged\\nnew line\\r\\x1b[2K\n");
    result x = velk({"extract", "-v", "a.velk", "-o", "out"});
    EXPECT_EQ(x.code, 0) << x.err;
    EXPECT_NE(x.err.find("extracting forged\\nnew line\\r\\x1b[2K\n"), std::string::npos) << x.err;
    EXPECT_EQ(read_file(at("out") / "in" / name), "x");
}

// Messages that tell what went wrong: a folder in the output's place, the
// end of memory.
TEST_F(velk_cli, failures_say_what_they_are) {
    fs::create_directories(at("out5"));
    result folder = velk({"create", "-q", "-f", "out5", "src"});
    EXPECT_EQ(folder.code, 1);
    EXPECT_EQ(folder.err, "velk: cannot write out5: it is a folder (only a file is replaced)\n");
#if !defined(__SANITIZE_ADDRESS__)
    // The archive asks for a 1 GiB model; the process may have 512 MiB.
    ASSERT_EQ(velk({"create", "-q", "-m", "context", "--memory=1G", "big.velk", "src"}).code, 0);
    result memory = run(work(), "/bin/sh", {"-c", "ulimit -v 524288; \"$0\" test -q big.velk", velk_path()});
    EXPECT_EQ(memory.code, 5);
    EXPECT_EQ(memory.err, "velk: not enough memory to test the archive; big.velk was not tested to its end\n");
#endif
}
#endif

// Threads change the speed only: every count packs the same bytes, with
// blocks cut inside the compressor (block sorting) or between files (the
// context model's solid size), and every count of decoding threads gives
// back the same tree.
TEST_F(velk_cli, thread_counts_change_nothing_but_speed) {
    // Files of differing sizes and kinds, for several blocks of each codec.
    std::string words, noise;
    std::uint32_t seed = 7;
    for (int i = 0; i < 40000; ++i) words += std::to_string(i % 311) + (i % 13 ? " " : "\n");
    for (int i = 0; i < 150000; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise += static_cast<char>('a' + (seed >> 16) % (i % 5000 < 2500 ? 4 : 26));
    }
    fs::create_directories(at("src") / "big");
    write_file(at("src") / "big" / "words.txt", words);
    write_file(at("src") / "big" / "noise.txt", noise);
    write_file(at("src") / "big" / "both.txt", noise.substr(0, 60000) + words);
    for (int i = 0; i < 5; ++i) write_file(at("src") / "big" / ("part" + std::to_string(i)), words.substr(i * 20000, 30000));
    // Bytes no method makes smaller: their blocks are stored, on any count.
    std::string random;
    for (int i = 0; i < 70000; ++i) {
        seed = seed * 1103515245u + 12345u;
        random += static_cast<char>(seed >> 23);
    }
    write_file(at("src") / "random.bin", random);
    const auto original = snapshot(at("src"));

    struct packing {
        const char* name;
        std::vector<std::string> options;
    };
    for (const packing& p : std::vector<packing>{
             {"sort_default_blocks", {}},
             {"sort_small_blocks", {"--block-size=16K"}},
             {"sort_per_file", {"--block-size=64K", "--per-file"}},
             {"context_small_blocks", {"-m", "context", "--memory=1M", "--solid-size=48K"}},
             {"context_per_file", {"-m", "context", "--memory=1M", "--order=3", "--per-file"}},
             {"context_one_block", {"-m", "context", "--memory=1M", "--solid-size=0"}},
             {"stored_blocks", {"-m", "store", "--solid-size=100K"}},
         }) {
        SCOPED_TRACE(p.name);
        std::string first;
        for (const char* threads : {"1", "2", "3", "8"}) {
            SCOPED_TRACE(threads);
            std::vector<std::string> w = {"create", "-q", "-f", "--threads", threads};
            w.insert(w.end(), p.options.begin(), p.options.end());
            w.insert(w.end(), {"a.velk", "src"});
            result c = velk(w);
            ASSERT_EQ(c.code, 0) << c.err;
            std::string bytes = read_file(at("a.velk"));
            if (first.empty()) first = bytes;
            else EXPECT_TRUE(bytes == first) << "the archive differs from the one of 1 thread";
        }
        for (const char* threads : {"1", "4"}) {
            SCOPED_TRACE(threads);
            fs::remove_all(at("out"));
            result x = velk({"extract", "-q", "-j", threads, "a.velk", "-o", "out"});
            ASSERT_EQ(x.code, 0) << x.err;
            EXPECT_EQ(snapshot(at("out") / "src"), original);
            result t = velk({"test", "--threads=" + std::string(threads), "a.velk"});
            EXPECT_EQ(t.code, 0) << t.err;
            EXPECT_NE((t.out + t.err).find("everything is OK"), std::string::npos) << t.out << t.err;
        }
    }
}

// A block its method does not make smaller is stored instead, its CRC and
// its encryption kept; a block it shrinks keeps the method.
TEST_F(velk_cli, blocks_that_do_not_shrink_are_stored) {
    std::string random, text;
    std::mt19937 bits(11);
    for (int i = 0; i < 200000; ++i) random += static_cast<char>(bits() >> 24);
    for (int i = 0; i < 8000; ++i) text += "row " + std::to_string(i % 113) + " of a text that packs\n";
    fs::create_directories(at("r"));
    fs::create_directories(at("t"));
    write_file(at("r") / "random.bin", random);
    write_file(at("t") / "text.txt", text);
    write_file(at("key.txt"), "open sesame\n");
    const std::string key = native(at("key.txt").string());
    const std::string chunk = random.substr(5000, 64);  // stored bytes are the contents themselves

    struct packing {
        const char* name;
        std::vector<std::string> options;
    };
    for (const packing& p : std::vector<packing>{
             {"context_solid", {"-m", "context", "--memory=1M"}},
             {"context_per_file", {"-m", "0", "--memory=1M", "--per-file"}},
             {"sort_solid", {"-m", "sort"}},
             {"sort_per_file", {"-m", "1", "--per-file", "-j", "3"}},
             {"context_encrypted", {"-m", "context", "--memory=1M", "--per-file", "-e", "--passphrase-file", key}},
             {"sort_encrypted", {"-m", "sort", "-e", "--passphrase-file", key}},
         }) {
        SCOPED_TRACE(p.name);
        const bool encrypted = p.options.back() == key;
        auto create = [&](const std::string& archive, std::vector<std::string> inputs) {
            std::vector<std::string> w = {"create", "-q", "-f"};
            w.insert(w.end(), p.options.begin(), p.options.end());
            w.push_back(archive);
            w.insert(w.end(), inputs.begin(), inputs.end());
            return velk(w);
        };
        std::vector<std::string> pass;
        if (encrypted) pass = {"--passphrase-file", key};
        auto run_with_pass = [&](std::vector<std::string> w) {
            w.insert(w.end(), pass.begin(), pass.end());
            return velk(w);
        };

        result c = create("r.velk", {"r"});
        ASSERT_EQ(c.code, 0) << c.err;
        const std::string archive = read_file(at("r.velk"));
        EXPECT_LE(archive.size(), random.size() + 512) << "random data grew under its method";
        EXPECT_EQ(archive.find(chunk) != std::string::npos, !encrypted) << "the cipher must stay on a stored block";
        result l = run_with_pass({"list", "--long", "r.velk"});
        ASSERT_EQ(l.code, 0) << l.err;
        EXPECT_TRUE(std::regex_search(l.out, std::regex(std::string(R"(  stored +)") + (encrypted ? "yes +" : "") +
                                                       R"(\d+  [0-9a-f]{8}  r/random.bin)")))
            << l.out;
        fs::remove_all(at("out"));
        result x = run_with_pass({"extract", "-q", "r.velk", "-o", "out"});
        ASSERT_EQ(x.code, 0) << x.err;
        EXPECT_TRUE(read_file(at("out") / "r" / "random.bin") == random);

        // Text keeps its method, alone and beside the random file.
        const char* method = p.options[1] == "context" || p.options[1] == "0" ? "context" : "sort";
        c = create("t.velk", {"t"});
        ASSERT_EQ(c.code, 0) << c.err;
        EXPECT_LT(read_file(at("t.velk")).size(), text.size() / 4);
        l = run_with_pass({"list", "t.velk"});
        EXPECT_NE(l.out.find(std::string("  ") + method + " "), std::string::npos) << l.out;
        if (std::find(p.options.begin(), p.options.end(), "--per-file") == p.options.end()) continue;
        c = create("both.velk", {"r", "t"});
        ASSERT_EQ(c.code, 0) << c.err;
        l = run_with_pass({"list", "both.velk"});
        EXPECT_TRUE(std::regex_search(l.out, std::regex(R"(  stored +\S* +r/random.bin\n)"))) << l.out;
        EXPECT_TRUE(std::regex_search(l.out, std::regex(std::string("  ") + method + R"( +\S* +t/text.txt\n)"))) << l.out;
        result t = run_with_pass({"test", "-q", "both.velk"});
        EXPECT_EQ(t.code, 0) << t.err;
    }
}

// A self-extractor for this system, run as it is shipped, and read by
// list and extract like a plain archive. (No resource forks: the stub asks
// before it writes the second fork of a file it has just written.)
TEST_F(velk_cli, self_extractors_extract_what_was_packed) {
    const auto original = snapshot(at("src"));
    const char* target = windows ? "windows" : "linux";
    std::string program = windows ? "setup.exe" : "setup";
    result s = velk({"sfx", "-q", "--target", target, program, "src"});
    ASSERT_EQ(s.code, 0) << s.err;
    EXPECT_EQ(velk({"list", "-q", program}).code, 0);
    EXPECT_EQ(velk({"test", "-q", program}).code, 0);

    fs::create_directories(at("run"));
    result r = run(at("run"), native(at(program).string()), {"-q"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(snapshot(at("run") / "src"), original);

    ASSERT_EQ(velk({"extract", "-q", program, "-o", "out"}).code, 0);
    EXPECT_EQ(snapshot(at("out") / "src"), original);

    // The other system's stub is built in when the build was given it.
    const char* other = windows ? "linux" : "windows";
    result o = velk({"create", "--sfx", "-q", "--target", other, "other", "src"});
    if (o.code != 0) EXPECT_NE(o.err.find(std::string("the ") + other + " stub is not built into this velk"), std::string::npos) << o.err;
    else EXPECT_EQ(velk({"test", "-q", "other"}).code, 0);
}


// Two operands whose entries would share a stored path are refused, naming
// both: extraction would otherwise keep one and lose the other silently.
TEST_F(velk_cli, entries_stored_twice_are_refused) {
    fs::create_directories(at("a"));
    fs::create_directories(at("b") / "src");
    write_file(at("a") / "x", "first");
    write_file(at("b") / "x", "second");
    write_file(at("b") / "src" / "text.txt", "other");
    const struct {
        std::vector<std::string> operands;
        std::string stored;
    } cases[] = {
        {{"src", "src"}, "src"},
        {{"src", "-C", "b", "src"}, "src"},
        {{"src/text.txt", "-C", "b", "src/text.txt"}, "src/text.txt"},
        {{"src/text.txt", "./src/../src/text.txt"}, "src/text.txt"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = {"create", "-q", "out.velk"};
        words.insert(words.end(), c.operands.begin(), c.operands.end());
        result r = velk(words);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find("\"" + c.stored + "\" would be stored twice: from "), std::string::npos) << c.stored << ": " << r.err;
        EXPECT_FALSE(fs::exists(at("out.velk")));
    }
}

// The installer settings travel in an ordinary archive: list, test and
// extract read it as any other, list -v shows them, and the stub obeys.
TEST_F(velk_cli, installer_settings_travel_in_an_ordinary_archive) {
    const auto original = snapshot(at("src"));
    std::string program = windows ? "setup.exe" : "setup";
    const std::string command = windows ? "cmd.exe /c exit 5" : "test -f src/text.txt && exit 5";
    result s = velk({"sfx", "-q", "--title=Acme Setup", "--message=Welcome", "--run=" + command, "--temporary",
                     program, "src"});
    ASSERT_EQ(s.code, 0) << s.err;
    result l = velk({"list", "-v", program});
    EXPECT_EQ(l.code, 0) << l.err;
    EXPECT_NE(l.out.find("Installer settings:\n  title: Acme Setup\n  message: Welcome\n  run: " + command +
                         "\n  temporary: yes\n"),
              std::string::npos)
        << l.out;
    EXPECT_NE(l.out.find("text.txt"), std::string::npos) << l.out;
    EXPECT_EQ(velk({"test", "-q", program}).code, 0);
    ASSERT_EQ(velk({"extract", "-q", program, "-o", "out"}).code, 0);
    EXPECT_EQ(snapshot(at("out") / "src"), original);

    fs::create_directories(at("run"));
    result r = run(at("run"), native(at(program).string()), {"-q"});
    EXPECT_EQ(r.code, 5) << r.out << r.err;
    EXPECT_TRUE(fs::is_empty(at("run"))) << "extracted into a temporary folder";

    const struct {
        std::vector<std::string> words;
        const char* message;
    } refused[] = {
        {{"create", "--title=x", "a.velk", "src"}, "belong to self-extractors"},
        {{"sfx", "--temporary", "b", "src"}, "--temporary needs --run"},
        {{"sfx", "--run=x", "--temporary", "--destination=d", "b", "src"}, "exclude each other"},
        {{"sfx", "--title=a\x01b", "b", "src"}, "bad installer settings: the title holds a control character"},
        {{"sfx", "--message=\xff", "b", "src"}, "bad installer settings: the message is not UTF-8 text"},
    };
    for (const auto& c : refused) {
        // A Windows command line is UTF-16: no byte that is not UTF-8 gets through it.
        if (windows && c.words.back() == "src" && c.words[1] == "--message=\xff") continue;
        result e = velk(c.words);
        EXPECT_EQ(e.code, 2) << c.message << e.err;
        EXPECT_NE(e.err.find(c.message), std::string::npos) << e.err;
        EXPECT_FALSE(fs::exists(at("b")));
    }
}

// Extraction, testing and listing run one walk: on every archive they give
// the same verdict and the same counts. Listing decodes no block data, so
// a fault only decoding finds (a check value, a passphrase, the data's
// length) passes there, and only there.
TEST_F(velk_cli, extract_test_and_list_agree_on_hostile_archives) {
    namespace fv = format::velk;
    namespace attribute = fv::attribute;
    using fv::element_plan;
    namespace kind = fv::kind;
    using fv::writer;
    using fv::test::dir_el;
    using fv::test::file_el;
    using fv::test::named;
    auto fork = [](writer& w, std::uint64_t file, std::uint64_t block, std::uint64_t size,
                   std::uint32_t type = fv::fork_type::data) { fv::test::fork_el(w, file, block, 0, size, type); };
    // A folder "d" holding the file `name`, its bytes in one block.
    auto one_file = [&](const std::string& name, const fv::codec_list& codecs = {fv::codec::crc32()},
                        const std::string& passphrase = {}) {
        return fv::test::plain_archive(
            [&](writer& w) {
                w.element(dir_el(1, 0, 0));
                w.element(file_el(2, 1, 1));
                fork(w, 2, 9, 11);
                fv::test::write_catalog(w, 1, {named("d"), named(name)});
                fv::test::write_block(w, 9, "hello world", codecs);
            },
            passphrase);
    };
    std::string crc_mismatch = one_file("f");
    crc_mismatch[crc_mismatch.find("hello")] ^= 1;

    struct archive_case {
        std::string label;
        std::string bytes;
        int verdict;             // exit code of extract and test
        bool data_fault = false;  // found only by decoding: list passes
        std::string passphrase = {};
    };
    std::vector<archive_case> cases{
        {"a plain file", one_file("f"), 0},
        {"a file named ../evil", one_file("../evil"), 3},
        {"an inactive item named by a catalog",
         fv::test::plain_archive([&](writer& w) {
             w.element(file_el(2, 0, 0).inactive());
             fv::test::write_catalog(w, 1, {named("f")});
         }),
         3},
        {"a fork whose file is named after its block",
         fv::test::plain_archive([&](writer& w) {
             fork(w, 2, 9, 1);
             fv::test::write_block(w, 9, "x");
             w.element(file_el(2, 0, 0));
             fv::test::write_catalog(w, 1, {named("f")});
         }),
         3},
        {"a file in a folder that does not exist",
         fv::test::plain_archive([&](writer& w) {
             w.element(file_el(2, 5, 0));
             fork(w, 2, 9, 1);
             fv::test::write_catalog(w, 1, {named("f")});
             fv::test::write_block(w, 9, "x");
         }),
         3},
        {"a folder in a folder named later",
         fv::test::plain_archive([&](writer& w) {
             w.element(dir_el(1, 3, 0));
             w.element(dir_el(3, 0, 1));
             fv::test::write_catalog(w, 1, {named("inner"), named("outer")});
         }),
         3},
        {"an unknown fork type",
         fv::test::plain_archive([&](writer& w) {
             w.element(file_el(2, 0, 0));
             fork(w, 2, 9, 1, 2);
             fv::test::write_catalog(w, 1, {named("f")});
             fv::test::write_block(w, 9, "x");
         }),
         3},
        {"a CRC mismatch", crc_mismatch, 3, true},
        {"block data shorter than its file",
         fv::test::plain_archive([&](writer& w) {
             w.element(file_el(2, 0, 0));
             fork(w, 2, 9, 20);
             fv::test::write_catalog(w, 1, {named("f")});
             fv::test::write_block(w, 9, "x");
         }),
         3, true},
        // The block's bytes go on past its last file: the archive is
        // damaged, as for the stub, not a file that cannot be written.
        {"block data longer than its file",
         fv::test::plain_archive([&](writer& w) {
             w.element(file_el(2, 0, 0));
             fork(w, 2, 9, 1);
             fv::test::write_catalog(w, 1, {named("f")});
             fv::test::write_block(w, 9, "xy");
         }),
         3, true},
        {"a wrong passphrase", one_file("f", {fv::codec::crc32(), fv::codec::rc4(16)}, "right"), 4, true,
         "wrong"},
        {"the right passphrase", one_file("f", {fv::codec::crc32(), fv::codec::rc4(16)}, "right"), 0, false,
         "right"},
    };
    for (const std::string& name : std::vector<std::string>{"..", ".", "...", "/abs", "a\\b", "C:x", "a/b",
                                                            std::string("a\0b", 3), std::string(256, 'n')})
        cases.push_back({"a file named " + name.substr(0, 8), one_file(name), 3});

    // The count of "N files" in a command's summary.
    auto files_in = [](const std::string& text) {
        std::smatch m;
        return std::regex_search(text, m, std::regex("([0-9]+) files?\\b")) ? m[1].str() : std::string("none");
    };
    int n = 0;
    for (const archive_case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string file = "case" + std::to_string(++n) + ".velk";
        write_file(at(file), c.bytes);
        std::vector<std::string> pass;
        if (!c.passphrase.empty()) {
            write_file(at("pass" + std::to_string(n)), c.passphrase + "\n");
            pass.push_back("--passphrase-file=pass" + std::to_string(n));
        }
        auto with = [&](std::vector<std::string> words) {
            words.insert(words.end(), pass.begin(), pass.end());
            return words;
        };
        result e = velk(with({"extract", file, "-o", "out" + std::to_string(n)}));
        result t = velk(with({"test", file}));
        result l = velk(with({"list", file}));
        EXPECT_EQ(e.code, c.verdict) << e.err;
        EXPECT_EQ(t.code, c.verdict) << t.err;
        EXPECT_EQ(l.code, c.data_fault ? 0 : c.verdict) << l.err;
        // The POSIX stub, quiet, reports every failure of the archive with
        // its exit code 2 (the Windows stub would show a box instead).
        if (!windows && c.passphrase.empty()) {
            const fs::path sfx = at("sfx" + std::to_string(n));
            write_file(sfx, read_file(std::string(VELMORA_BUILD_DIR) + "/src/app/velk-sfx") + c.bytes);
            fs::permissions(sfx, fs::perms::owner_all);
            fs::create_directories(at("run" + std::to_string(n)));
            result r = run(at("run" + std::to_string(n)), sfx.string(), {"-q"});
            EXPECT_EQ(r.code, c.verdict == 0 ? 0 : 2) << r.err;
        }
        if (c.verdict != 0) {
            // No file of a failed run stays under its name, whatever it got.
            for (const std::string made : {"out", "run"}) {
                if (!fs::exists(at(made + std::to_string(n)))) continue;
                for (const auto& e : fs::recursive_directory_iterator(at(made + std::to_string(n)))) {
                    EXPECT_TRUE(e.is_directory()) << e.path();
                }
            }
            // Nothing below the destination's parent but what extraction made.
            EXPECT_FALSE(fs::exists(at("evil")));
            continue;
        }
        EXPECT_EQ(files_in(e.err), "1") << e.err;
        EXPECT_EQ(files_in(t.err), "1") << t.err;
        EXPECT_EQ(files_in(l.out), "1") << l.out;
    }
}

}  // namespace

// Stored paths are the paths as given; -C, -T, --null and --exclude choose
// what is packed and where it is found, as a packer's users expect.
TEST_F(velk_cli, creation_stores_the_paths_as_given) {
    fs::create_directories(at("a") / "sub");
    fs::create_directories(at("b"));
    write_file(at("a") / "x", "first");
    write_file(at("b") / "x", "second");
    write_file(at("a") / "sub" / "y.o", "object");
    write_file(at("list.txt"), "a/x\r\nsrc/app\n\nb\n");
    write_file(at("list0"), std::string("a/x\0b/x\0", 8));
    const std::string top = native(at("b").string());
    const struct {
        const char* name;
        std::vector<std::string> words;
        std::string listed;
        std::string input = {};
        std::string warning = {};
    } cases[] = {
        {"two_files_of_one_name", {"a/x", "b/x"}, "a/\na/x\nb/\nb/x\n"},
        {"one_folder_on_two_ways", {"a/x", "a/sub/y.o"}, "a/\na/x\na/sub/\na/sub/y.o\n"},
        {"contents_stay_at_the_top", {"a/"}, "sub/\nsub/y.o\nx\n"},
        {"dot_dot_dropped", {"a/../b/x"}, "b/\nb/x\n", {}, "storing a/../b/x as b/x"},
        {"leading_separator_dropped", {top + "/x"}, "work/b/x\n", {}, "/work/b/x: a stored path is relative"},
        {"directory_changes", {"-C", "a", "x", "-C", "sub", "y.o"}, "x\ny.o\n"},
        {"directory_absolute", {"a/sub", "-C", top, "x"}, "a/\na/sub/\na/sub/y.o\nx\n"},
        {"directory_is_cumulative_not_for_the_output", {"-C", "a", "sub/y.o"}, "sub/\nsub/y.o\n"},
        {"files_from_a_file", {"-T", "list.txt"}, "a/\na/x\nsrc/\nsrc/app\nb/\nb/x\n"},
        {"files_from_standard_input", {"-T", "-", "-C", "b", "x"}, "a/\na/x\nx\n", "a/x\n"},
        {"null_separated", {"--null", "-T", "list0"}, "a/\na/x\nb/\nb/x\n"},
        {"exclude_a_name_anywhere", {"--exclude=*.o", "--exclude", "x", "a", "b"}, "a/\na/sub/\nb/\n"},
        {"exclude_a_path", {"--exclude=a/sub", "--exclude=src/**/*.txt", "a", "src"},
         "a/\na/x\nsrc/\nsrc/app\nsrc/app.rsrc\nsrc/docs/\nsrc/docs/deep/\nsrc/docs/zero\nsrc/empty/\nsrc/tool.sh\n"},
        {"exclude_a_folder_with_what_it_holds", {"--exclude=docs", "src"},
         "src/\nsrc/app\nsrc/app.rsrc\nsrc/empty/\nsrc/text.txt\nsrc/tool.sh\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = {"create", "-q", "out.velk"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        result r = velk(words, c.input);
        ASSERT_EQ(r.code, 0) << r.err;
        if (c.warning.empty()) EXPECT_EQ(r.err, "");
        else EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        result l = velk({"list", "-q", "out.velk"});
        if (std::string(c.name) == "leading_separator_dropped")  // below the temporary folder's path
            EXPECT_TRUE(l.out.ends_with(c.listed) && l.out.find(":") == std::string::npos) << l.out;
        else
            EXPECT_EQ(l.out, c.listed);
        fs::remove(at("out.velk"));
    }
    // Both files of one name come back, each in its folder.
    ASSERT_EQ(velk({"create", "-q", "out.velk", "a/x", "b/x"}).code, 0);
    ASSERT_EQ(velk({"extract", "-q", "out.velk", "-o", "out"}).code, 0);
    EXPECT_EQ(read_file(at("out") / "a" / "x"), "first");
    EXPECT_EQ(read_file(at("out") / "b" / "x"), "second");

    for (const auto& [words, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"-C", "nowhere", "x"}, "cannot change to nowhere: not a folder"},
             {{"--null", "a"}, "--null belongs to -T"},
             {{"-T", "-", "-T", "-"}, "-T - can be given once"},
             {{"-T", "missing.txt"}, "cannot read the paths from missing.txt"},
         }) {
        std::vector<std::string> all = {"create", "-q", "bad.velk"};
        all.insert(all.end(), words.begin(), words.end());
        result r = velk(all);
        EXPECT_NE(r.code, 0) << message;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(at("bad.velk")));
    }
}

// PATHs select what extract writes and list shows: a folder with what lies
// below it, globs within a name or across folders; unselected folders are
// not made, and the whole archive is still checked.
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

    // A damaged block outside the selection still fails the extraction.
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
    EXPECT_EQ(d.code, 3) << d.err;
}

// list --long shows packed sizes per block, ratios and attributes; --json
// one object a line, with names escaped as JSON requires.
TEST_F(velk_cli, list_long_and_json) {
    // Quotes and control characters are not names on Windows.
    write_file(at("src") / (windows ? "q'uote" : "q\"uo\te"), "quoted");
    ASSERT_EQ(velk({"create", "-q", "solid.velk", "src"}).code, 0);
    ASSERT_EQ(velk({"create", "-q", "--per-file", "per.velk", "src/text.txt"}).code, 0);
    result solid = velk({"list", "--long", "solid.velk"});
    ASSERT_EQ(solid.code, 0) << solid.err;
    EXPECT_NE(solid.out.find("Packed"), std::string::npos) << solid.out;
    EXPECT_TRUE(std::regex_search(solid.out, std::regex(R"(  \d+  +\d+  +\d+\.\d%  sort .*  \(block \d+: \d+ files\))")))
        << solid.out;
    result per = velk({"list", "-l", "per.velk"});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(per.out, m, std::regex(R"(  (\d+)  +(\d+)  +(\d+\.\d)%  sort .*src/text.txt\n)")))
        << per.out;
    EXPECT_LT(std::stoull(m[2]), std::stoull(m[1]) / 4);  // the text packs well
    EXPECT_EQ(per.out.find("(block"), std::string::npos);

    result json = velk({"list", "--json", "solid.velk", "src/q*", "src/docs"});
    ASSERT_EQ(json.code, 0) << json.err;
    EXPECT_NE(json.out.find(windows ? R"({"path":"src/q'uote","type":"file",)" : R"({"path":"src/q\"uo\u0009e","type":"file",)"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find(R"({"path":"src/docs","type":"folder",)"), std::string::npos) << json.out;
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 5) << json.out;  // q, docs, deep, note, zero
    EXPECT_TRUE(std::regex_search(json.out, std::regex(R"("size":6,"method":"sort","encrypted":false,"attributes":\d+,"block":\d+,"block_files":\d+,"block_size":\d+,"packed":\d+,"crc32":"[0-9a-f]{8}"\})")))
        << json.out;
    // The block's CRC-32 as stored, once, on the block's first row.
    EXPECT_TRUE(std::regex_search(solid.out, std::regex(R"(  [0-9a-f]{8}  src/\S+  \(block \d+: \d+ files\))"))) << solid.out;
}
