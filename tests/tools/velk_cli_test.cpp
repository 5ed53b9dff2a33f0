// The velk tool driven as a user drives it: its real executable, in a
// temporary folder, with exit codes, messages and the files it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "format/velk/fixtures.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"

namespace {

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
    result dangling = velk({"create", "-q", "a.velk", "src"});
    EXPECT_EQ(dangling.code, 1);
    EXPECT_NE(dangling.err.find("cannot read src/dangling"), std::string::npos) << dangling.err;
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
    auto item = [](std::uint32_t k, std::uint64_t id, std::uint64_t parent, std::uint64_t index) {
        return element_plan(k).with(attribute::id, id).with(attribute::parent, parent).with(attribute::index, index);
    };
    auto fork = [](writer& w, std::uint64_t file, std::uint64_t block, std::uint64_t size,
                   std::uint32_t type = fv::fork_type::data) {
        w.fork(element_plan(kind::fork).with(attribute::parent, file).with(attribute::block, block)
                   .with(attribute::offset, 0).with(attribute::size, size),
               type);
    };
    auto named = [](const std::string& name) { return fv::property_block().name(name); };
    // A folder "d" holding the file `name`, its bytes in one block.
    auto one_file = [&](const std::string& name, const fv::codec_list& codecs = {fv::codec::crc32()},
                        const std::string& passphrase = {}) {
        return fv::test::plain_archive(
            [&](writer& w) {
                w.element(item(kind::directory, 1, 0, 0));
                w.element(item(kind::file, 2, 1, 1));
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
             w.element(item(kind::file, 2, 0, 0).inactive());
             fv::test::write_catalog(w, 1, {named("f")});
         }),
         3},
        {"a fork whose file is named after its block",
         fv::test::plain_archive([&](writer& w) {
             fork(w, 2, 9, 1);
             fv::test::write_block(w, 9, "x");
             w.element(item(kind::file, 2, 0, 0));
             fv::test::write_catalog(w, 1, {named("f")});
         }),
         3},
        {"a file in a folder that does not exist",
         fv::test::plain_archive([&](writer& w) {
             w.element(item(kind::file, 2, 5, 0));
             fork(w, 2, 9, 1);
             fv::test::write_catalog(w, 1, {named("f")});
             fv::test::write_block(w, 9, "x");
         }),
         3},
        {"a folder in a folder named later",
         fv::test::plain_archive([&](writer& w) {
             w.element(item(kind::directory, 1, 3, 0));
             w.element(item(kind::directory, 3, 0, 1));
             fv::test::write_catalog(w, 1, {named("inner"), named("outer")});
         }),
         3},
        {"an unknown fork type",
         fv::test::plain_archive([&](writer& w) {
             w.element(item(kind::file, 2, 0, 0));
             fork(w, 2, 9, 1, 2);
             fv::test::write_catalog(w, 1, {named("f")});
             fv::test::write_block(w, 9, "x");
         }),
         3},
        {"a CRC mismatch", crc_mismatch, 3, true},
        {"block data shorter than its file",
         fv::test::plain_archive([&](writer& w) {
             w.element(item(kind::file, 2, 0, 0));
             fork(w, 2, 9, 20);
             fv::test::write_catalog(w, 1, {named("f")});
             fv::test::write_block(w, 9, "x");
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
        return std::regex_search(text, m, std::regex("([0-9]+) files")) ? m[1].str() : std::string("none");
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
            for (const std::string& made : {"out", "run"})
                if (fs::exists(at(made + std::to_string(n))))
                    for (const auto& e : fs::recursive_directory_iterator(at(made + std::to_string(n))))
                        EXPECT_TRUE(e.is_directory()) << e.path();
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
