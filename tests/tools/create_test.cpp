// velk create: what it stores and what it refuses, and extraction giving
// back what it stored.
#include "velk_cli.h"

#include <algorithm>
#include <random>
#include <regex>

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// What create writes, extract gives back: bytes, times and permissions.
TEST_F(velk_cli, create_then_extract_gives_back_the_tree) {
    const auto original = archived_state(at("src"));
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
        auto back = archived_state(at("out") / "src");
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

TEST_F(velk_cli, bad_inputs_leave_no_archive) {
    result missing = velk({"create", "-q", "--strict", "a.velk", "src", "nowhere.txt"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("cannot archive nowhere.txt: No such file or directory; nothing was written"),
              std::string::npos)
        << missing.err;
    EXPECT_FALSE(fs::exists(at("a.velk")));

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
    EXPECT_EQ(full.err, "velk: b.velk: cannot write: File too large\n");
    for (const auto& e : fs::directory_iterator(work()))
        EXPECT_TRUE(e.path().filename() == "a.velk" || e.path().filename() == "src") << e.path();
#endif
}

#ifndef _WIN32
// What cannot be archived as it is does not stop the archive: with -h a
// dangling link is skipped (exit 1 at the end), a name with a backslash is
// stored repaired and read through the path it was found by, a name that
// is not UTF-8 comes back as the same bytes.
TEST_F(velk_cli, creation_skips_or_repairs_what_it_cannot_store_as_it_is) {
    fs::create_symlink("gone", at("src") / "dangling");
    fs::create_directories(at("src") / "p");
    write_file(at("src") / "p" / "q", "in p");
    write_file(at("src") / "p\\q", "p\\q!");  // the same size as p/q
    const std::string latin1 = "caf\xe9.txt";
    write_file(at("src") / latin1, "latin-1");
    result c = velk({"create", "-q", "-h", "a.velk", "src"});
    EXPECT_EQ(c.code, 1) << c.err;
    EXPECT_NE(c.err.find("velk: skipped src/dangling: a link to nothing"), std::string::npos) << c.err;
    EXPECT_NE(c.err.find("velk: storing src/p\\q as src/p_q: a backslash"), std::string::npos) << c.err;
    result x = velk({"extract", "-q", "a.velk", "-o", "out"});
    ASSERT_EQ(x.code, 0) << x.err;
    EXPECT_EQ(read_file(at("out") / "src" / "p" / "q"), "in p");
    EXPECT_EQ(read_file(at("out") / "src" / "p_q"), "p\\q!");
    EXPECT_EQ(read_file(at("out") / "src" / latin1), "latin-1");
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("out") / "src" / "dangling")));

    result help = velk({"create", "--help"});
    EXPECT_NE(help.out.find("Symbolic links are stored as links"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("FIFOs, sockets and devices are skipped"), std::string::npos) << help.out;
}

#endif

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
        {"dot_dot_dropped", {"a/../b/x"}, "b/\nb/x\n", {}, "storing " + shown("a/../b/x") + " as b/x"},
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
             {{"-C", "nowhere", "x"}, "velk: nowhere: not a folder (-C)"},
             {{"--null", "a"}, "--null belongs to -T"},
             {{"-T", "-", "-T", "-"}, "-T - can be given once"},
             {{"-T", "missing.txt"}, "velk: missing.txt: cannot read the paths of -T: "},
         }) {
        std::vector<std::string> all = {"create", "-q", "bad.velk"};
        all.insert(all.end(), words.begin(), words.end());
        result r = velk(all);
        EXPECT_NE(r.code, 0) << message;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(at("bad.velk")));
    }
}

// Two operands whose entries would share a stored path are refused, naming
// both: extraction would otherwise keep one and lose the other silently.
// The same entry named again is stored once, with one note for all.
TEST_F(velk_cli, entries_stored_twice_are_refused_or_stored_once) {
    fs::create_directories(at("a"));
    fs::create_directories(at("b") / "src");
    write_file(at("a") / "x", "first");
    write_file(at("b") / "x", "second");
    write_file(at("b") / "src" / "text.txt", "other");
    const struct {
        std::vector<std::string> operands;
        std::string refused;  // the stored path, or empty: stored once
        std::string listed;
        std::string note;  // the last line
    } cases[] = {
        {{"src", "-C", "b", "src"}, "src", "", ""},
        {{"src/text.txt", "-C", "b", "src/text.txt"}, "src/text.txt", "", ""},
        {{"src/text.txt", "src/text.txt"}, "", "src/\nsrc/text.txt\n", "1 path was"},
        {{"src/text.txt", "./src/../src/text.txt"}, "", "src/\nsrc/text.txt\n", "1 path was"},
        {{"src/docs", "src/docs/zero", "src/docs/deep/note.txt"}, "",
         "src/\nsrc/docs/\nsrc/docs/deep/\nsrc/docs/deep/note.txt\nsrc/docs/zero\n", "2 paths were"},
        {{"src/docs/zero", "src/docs"}, "", "src/\nsrc/docs/\nsrc/docs/zero\nsrc/docs/deep/\nsrc/docs/deep/note.txt\n",
         "2 paths were"},
        {{"--no-recursion", "src/docs", "src/docs/zero"}, "", "src/\nsrc/docs/\nsrc/docs/zero\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operands.back());
        std::vector<std::string> words = {"create", "-q", "out.velk"};
        words.insert(words.end(), c.operands.begin(), c.operands.end());
        result r = velk(words);
        if (!c.refused.empty()) {
            EXPECT_EQ(r.code, 1) << r.err;
            EXPECT_NE(r.err.find("\"" + c.refused + "\" would be stored twice: from "), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(at("out.velk")));
            continue;
        }
        EXPECT_EQ(r.code, 0) << r.err;
        if (c.note.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_TRUE(r.err.ends_with("velk: " + c.note + " named again (themselves, or in a folder named too); each "
                                        "is stored once\n"))
                << r.err;
        EXPECT_EQ(velk({"list", "-q", "out.velk"}).out, c.listed);
        fs::remove(at("out.velk"));
    }
    // A list of absolute paths (as find gives them) warns once for all.
    const std::string top = native(at("b").string());
    result r = velk({"create", "-q", "out.velk", "-T", "-"}, top + "/x\n" + top + "/src\n" + top + "/src/text.txt\n");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
    EXPECT_NE(r.err.find("velk: and 2 more paths stored so, relative and without ..\n"), std::string::npos) << r.err;
}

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
    const auto original = archived_state(at("src"));

    struct packing {
        const char* name;
        std::vector<std::string> options;
    };
    for (const packing& p : std::vector<packing>{
             {"sort_default_blocks", {}},
             {"sort_small_blocks", {"--block-size=16K"}},
             {"sort_per_file", {"--block-size=64K", "--per-file"}},
             {"sort_small_solid_blocks", {"--block-size=16K", "--solid-size=100K"}},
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
            EXPECT_EQ(archived_state(at("out") / "src"), original);
            result t = velk({"test", "--threads=" + std::string(threads), "a.velk"});
            EXPECT_EQ(t.code, 0) << t.err;
            EXPECT_NE((t.out + t.err).find("everything is OK"), std::string::npos) << t.out << t.err;
        }
    }
}

// A file over 32 MiB is one block, coded with its compressor running the
// threads: the same archive on every count, with a map of its inner blocks
// that the reader decodes by; random bytes of that size are
// stored, costing next to nothing.
TEST_F(velk_cli, a_large_file_is_one_block_alike_on_any_thread_count) {
    std::string big;
    big.reserve(33u << 20);
    std::uint32_t seed = 3;
    for (int i = 0; big.size() < (33u << 20); ++i) {
        seed = seed * 1103515245u + 12345u;
        big += "entry " + std::to_string(i) + (seed >> 28 ? " of a large file\n" : " " + std::to_string(seed) + "\n");
    }
    fs::create_directories(at("src"));
    write_file(at("src") / "big.txt", big);
    std::string first;
    for (const char* threads : {"1", "4", "8"}) {
        SCOPED_TRACE(threads);
        result c = velk({"create", "-q", "-f", "-j", threads, "--block-size=1M", "a.velk", "src"});
        ASSERT_EQ(c.code, 0) << c.err;
        const std::string bytes = read_file(at("a.velk"));
        if (first.empty()) first = bytes;
        else EXPECT_TRUE(bytes == first) << "the archive differs from the one of 1 thread";
    }
    EXPECT_LT(first.size(), big.size() / 2);
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        fs::remove_all(at("out"));
        result x = velk({"extract", "-q", "-j", threads, "a.velk", "-o", "out"});
        ASSERT_EQ(x.code, 0) << x.err;
        EXPECT_TRUE(read_file(at("out") / "src" / "big.txt") == big);
    }

    std::string random(33u << 20, '\0');
    for (char& c : random) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 23);
    }
    fs::remove_all(at("src"));
    fs::create_directories(at("src"));
    write_file(at("src") / "random.bin", random);
    result c = velk({"create", "-q", "-f", "-j", "4", "r.velk", "src"});
    ASSERT_EQ(c.code, 0) << c.err;
    EXPECT_LE(static_cast<double>(fs::file_size(at("r.velk"))), random.size() * 1.0001 + 512);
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
                                                       R"((\S+ +)*\d+  [0-9a-f]{8}  r/random.bin)")))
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

}  // namespace
}  // namespace velmora::test
