// "-" for standard input and output: archives and self-extractors read
// from pipes, archives written to them, and what cannot be done there.
#include "velk_cli.h"

#include <cstdlib>
#include <sstream>

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// Standard input given from a file (a redirection, which can be
// positioned) on every system.
TEST_F(velk_cli, archives_come_from_standard_input) {
    ASSERT_EQ(velk({"create", "-q", "a.velk", "src"}).code, 0);
    const std::string archive = read_file(at("a.velk"));
    result l = velk({"list", "-q", "-"}, archive);
    EXPECT_EQ(l.code, 0) << l.err;
    EXPECT_EQ(l.out, velk({"list", "-q", "a.velk"}).out);
    result t = velk({"test", "-"}, archive);
    EXPECT_EQ(t.code, 0) << t.err;
    EXPECT_NE(t.err.find("standard input: everything is OK"), std::string::npos) << t.err;
    ASSERT_EQ(velk({"extract", "-q", "-", "-o", "out"}, archive).code, 0);
    EXPECT_EQ(archived_state(at("out") / "src"), archived_state(at("src")));

    // Standard input cannot carry the archive and the passphrase at once.
    result both = velk({"test", "--passphrase-fd=0", "-"}, archive);
    EXPECT_EQ(both.code, 2);
    EXPECT_NE(both.err.find("both read standard input"), std::string::npos) << both.err;
}

// velk cat and extract -O: the data of the chosen files, in the order the
// archive lists them, from a solid archive and from one of a block per file.
TEST_F(velk_cli, chosen_files_go_to_standard_output) {
    ASSERT_EQ(velk({"create", "-q", "--resource-forks", "solid.velk", "src"}).code, 0);
    ASSERT_EQ(velk({"create", "-q", "--resource-forks", "--per-file", "apart.velk", "src"}).code, 0);
    // What the patterns select, as list selects it, read from the files.
    auto expected = [&](std::vector<std::string> patterns) {
        patterns.insert(patterns.begin(), {"list", "-q", "solid.velk"});
        std::string all, line;
        std::istringstream names(velk(patterns).out);
        while (std::getline(names, line))
            if (!line.ends_with("/")) all += read_file(at(line));
        return all;
    };
    for (const std::vector<std::string>& patterns : std::vector<std::vector<std::string>>{
             {"src/docs/deep/note.txt"}, {"src/docs"}, {"src/text.txt", "src/app"}, {"src/*.sh", "src/**/zero"}}) {
        const std::string wanted = expected(patterns);  // data forks only: no resource fork
        for (const char* archive : {"solid.velk", "apart.velk"}) {
            SCOPED_TRACE(std::string(archive) + " " + patterns.front());
            std::vector<std::string> cat = {"cat", archive};
            cat.insert(cat.end(), patterns.begin(), patterns.end());
            result c = velk(cat);
            EXPECT_EQ(c.code, 0) << c.err;
            EXPECT_EQ(c.out, wanted);
            EXPECT_EQ(c.err, "");
        }
        std::vector<std::string> x = {"extract", "-O", "solid.velk"};
        x.insert(x.end(), patterns.begin(), patterns.end());
        EXPECT_EQ(velk(x).out, wanted);
    }
    EXPECT_EQ(velk({"extract", "--to-stdout", "apart.velk"}).out, expected({}));
    EXPECT_FALSE(fs::exists(at("src") / "src"));

    struct refused {
        std::vector<std::string> words;
        int code;
        const char* message;
    };
    for (const refused& r : std::vector<refused>{
             {{"cat", "solid.velk"}, 2, "cat needs an archive and at least one path"},
             {{"cat", "solid.velk", "src/nothing"}, 1, "src/nothing: not found in the archive"},
             {{"extract", "-O", "-o", "out", "solid.velk"}, 2, "--to-stdout writes no files: --output"},
             {{"extract", "-O", "--strip-components=1", "solid.velk"}, 2, "--strip-components does not go"},
         }) {
        result got = velk(r.words);
        EXPECT_EQ(got.code, r.code) << r.message;
        EXPECT_NE(got.err.find(r.message), std::string::npos) << got.err;
    }

    // A damaged block ends the output with an error that says what went out
    // unchecked; the blocks before it were checked whole.
    ASSERT_EQ(velk({"create", "-q", "-m", "store", "--per-file", "stored.velk", "src"}).code, 0);
    std::string bytes = read_file(at("stored.velk"));
    bytes[bytes.find("line 50 of a compressible")] ^= 0x20;
    write_file(at("bad.velk"), bytes);
    const std::string before = expected({"src/app"});
    result bad = velk({"cat", "bad.velk", "src/app", "src/text.txt"});
    EXPECT_EQ(bad.code, 3);
    EXPECT_EQ(bad.out.substr(0, before.size()), before);
    EXPECT_NE(bad.err.find("bad.velk: damaged archive: CRC mismatch"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("standard output got 1 checked file, then " +
                           std::to_string(bad.out.size() - before.size()) + " bytes of src/text.txt"),
              std::string::npos)
        << bad.err;
}

// --strip-components drops the first folders of every stored path, after
// the patterns chose by the stored paths; -C names the destination as -o does.
TEST_F(velk_cli, strip_components_drops_leading_folders) {
    ASSERT_EQ(velk({"create", "-q", "--resource-forks", "a.velk", "src"}).code, 0);
    struct strip_case {
        std::vector<std::string> words;
        std::string out;
        fs::path same_as;  // what the destination then holds, times and modes too; empty: nothing
        const char* summary;
    };
    for (const strip_case& c : std::vector<strip_case>{
             {{"--strip-components=1", "-C", "one"}, "one", at("src"), "extracted 5 files to one"},
             {{"--strip-components", "2", "-o", "two", "src/docs"}, "two", at("src") / "docs",
              "extracted 2 files to two"},
             {{"--strip-components=0", "-C", "none"}, "none/src", at("src"), "extracted 5 files to none"},
             // Nothing is that deep: nothing is extracted.
             {{"--strip-components=4", "-C", "four"}, "four", {}, "extracted 0 files to four"},
         }) {
        SCOPED_TRACE(c.summary);
        std::vector<std::string> words = {"extract", "a.velk"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        result r = velk(words);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.err.find(c.summary), std::string::npos) << r.err;
        if (c.same_as.empty())
            EXPECT_TRUE(!fs::exists(at(c.out)) || fs::is_empty(at(c.out)));
        else
            EXPECT_EQ(archived_state(at(c.out)), archived_state(c.same_as));
    }
    result both = velk({"extract", "-o", "a", "-C", "b", "a.velk"});
    EXPECT_EQ(both.code, 2);
    EXPECT_NE(both.err.find("-o and -C"), std::string::npos) << both.err;

    // a/lib/x and b/lib/x both become lib/x: with no question to ask, that
    // is refused before anything moves; a policy decides it as it decides
    // a file that exists.
    fs::create_directories(at("a") / "lib");
    fs::create_directories(at("b") / "lib");
    write_file(at("a") / "lib" / "x", "A");
    write_file(at("b") / "lib" / "x", "B");
    result two = velk({"create", "-q", "two.velk", "a", "b"});
    ASSERT_EQ(two.code, 0) << two.err;
    result twice = velk({"extract", "-q", "two.velk", "--strip-components=1", "-C", "ask"});
    EXPECT_EQ(twice.code, 1);
    EXPECT_EQ(twice.err, "velk: " + shown("ask/lib/x") + " comes twice from the archive once its first folders are "
                         "dropped (use --overwrite=all, never or rename)\n");
    EXPECT_TRUE(!fs::exists(at("ask")) || fs::is_empty(at("ask")));
    for (const auto& [policy, kept] : std::vector<std::pair<std::string, std::string>>{{"all", "B"}, {"never", "A"}}) {
        ASSERT_EQ(velk({"extract", "-q", "two.velk", "--strip-components=1", "-C", policy, "--overwrite=" + policy}).code,
                  0);
        EXPECT_EQ(read_file(at(policy) / "lib" / "x"), kept) << policy;
    }
}

// Failures in the usual form: "velk: NAME: reason", the system's own words
// without their number, never a name the tool made up for itself.
TEST_F(velk_cli, failures_name_their_file_in_the_usual_form) {
    result missing = velk({"list", "missing.velk"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err.rfind("velk: missing.velk: ", 0), 0u) << missing.err;
    EXPECT_EQ(missing.err.find('"'), std::string::npos) << missing.err;
    if (!windows) {
        EXPECT_EQ(missing.err, "velk: missing.velk: No such file or directory\n");
        EXPECT_EQ(velk({"test", "src"}).err, "velk: src: Is a directory\n");
        EXPECT_EQ(run(work(), "/bin/sh", {"-c", "\"$0\" list - < src", velk_path()}).err,
                  "velk: standard input: Is a directory\n");
    }
    ASSERT_EQ(velk({"create", "-q", "a.velk", "src"}).code, 0);
    write_file(at("file"), "");
    result not_folder = velk({"extract", "-q", "a.velk", "-o", "file/sub"});
    EXPECT_EQ(not_folder.code, 1);
    EXPECT_EQ(not_folder.err.rfind("velk: " + shown("file/sub") + ": ", 0), 0u) << not_folder.err;
    if (!windows) {
        EXPECT_EQ(not_folder.err, "velk: file/sub: cannot create: Not a directory\n");
    }
#ifndef _WIN32
    // A file larger than the process may write: the failure names the file
    // in the destination, not in the staging folder.
    result big = run(work(), "/bin/sh", {"-c", "ulimit -f 8; exec \"$0\" extract -q a.velk -o out", velk_path()});
    EXPECT_EQ(big.code, 1);
    EXPECT_EQ(big.err, "velk: out/src/text.txt: cannot write: File too large\n");
    EXPECT_FALSE(fs::exists(at("out") / "src" / "text.txt"));
#endif
}

// velk's own command lines `left | right` in `cwd`, as the system's shell
// runs them: the right side's exit code and output, both sides' messages.
result pipeline(const fs::path& cwd, const std::vector<std::string>& left, const std::vector<std::string>& right) {
    auto words = [](const std::vector<std::string>& line) {
        std::string text = quoted(velk_path());
        for (const std::string& w : line) text += " " + quoted(w);
        return text;
    };
    const fs::path out = cwd.parent_path() / "stdout.txt", err = cwd.parent_path() / "stderr.txt";
    std::string command = (windows ? "\"cd /d " : "cd ") + quoted(native(cwd.string())) + " && " + words(left) +
                          " 2> " + quoted(native(err.string() + ".left")) + " | " + words(right) + " > " +
                          quoted(native(out.string())) + " 2> " + quoted(native(err.string())) + (windows ? "\"" : "");
    const int status = std::system(command.c_str());
    auto text = [](std::string t) {
        std::erase(t, '\r');
        return t;
    };
    return {windows ? status : (status >> 8) & 0xFF, text(read_file(out)),
            text(read_file(err.string() + ".left") + read_file(err))};
}

// Real pipes, which cannot be positioned: archives and the self-extractors
// of both systems are read forward, once, and written to pipes.
TEST_F(velk_cli, archives_and_self_extractors_go_through_pipes) {
    const auto original = archived_state(at("src"));
    ASSERT_EQ(velk({"create", "-q", "a.velk", "src"}).code, 0);
    const std::string listing = velk({"list", "-q", "a.velk"}).out;
    std::vector<std::vector<std::string>> makers = {{"create", "-q", "-"}, {"sfx", "-q", "--target=linux", "-"}};
#ifndef VELMORA_WITHOUT_OTHER_STUB
    makers.push_back({"sfx", "-q", "--target=windows", "-"});
#endif
    for (std::vector<std::string> make : makers) {
        SCOPED_TRACE(make[0] + " " + make[2]);
        make.push_back("src");
        result l = pipeline(work(), make, {"list", "-q", "-"});
        EXPECT_EQ(l.code, 0) << l.err;
        EXPECT_EQ(l.out, listing);
        result t = pipeline(work(), make, {"test", "-"});
        EXPECT_EQ(t.code, 0) << t.err;
        EXPECT_NE(t.err.find("standard input: everything is OK"), std::string::npos) << t.err;
        fs::remove_all(at("out"));
        result x = pipeline(work(), make, {"extract", "-q", "-", "-o", "out"});
        EXPECT_EQ(x.code, 0) << x.err;
        EXPECT_EQ(archived_state(at("out") / "src"), original);
        result c = pipeline(work(), make, {"cat", "-", "src/docs/deep/note.txt"});
        EXPECT_EQ(c.out, "a note\n");
    }
    // An archive made on a pipe is the one made in a file.
    ASSERT_EQ(velk({"create", "-q", "-", "src"}).code, 0);
    EXPECT_EQ(read_file(work().parent_path() / "stdout.txt"), read_file(at("a.velk")));  // as written, \r and all
}

#ifndef _WIN32
result shell(const fs::path& cwd, const std::string& line) {
    return run(cwd, "/bin/sh", {"-c", line, velk_path()});
}

// Files that are not velk's own output, on pipes: /dev/stdin, a passphrase,
// and what is no archive at all.
TEST_F(velk_cli, what_comes_through_a_pipe_is_read_forward) {
    ASSERT_EQ(velk({"sfx", "-q", "--target=linux", "linux.sfx", "src"}).code, 0);
    const std::string listing = velk({"list", "-q", "linux.sfx"}).out;
    result l = shell(work(), "cat linux.sfx | \"$0\" test /dev/stdin");
    EXPECT_EQ(l.code, 0) << l.err;
    EXPECT_NE(l.err.find("/dev/stdin: everything is OK"), std::string::npos) << l.err;

    write_file(at("pass"), "sesame\n");
    ASSERT_EQ(velk({"create", "-q", "--encrypt-names", "--passphrase-file=pass", "e.velk", "src"}).code, 0);
    EXPECT_EQ(shell(work(), "cat e.velk | \"$0\" list -q --passphrase-file=pass -").out, listing);
    write_file(at("wrong"), "barley\n");
    result wrong = shell(work(), "cat e.velk | \"$0\" test -q --passphrase-file=wrong -");
    EXPECT_EQ(wrong.code, 4);
    EXPECT_NE(wrong.err.find("standard input: wrong passphrase"), std::string::npos) << wrong.err;

    // A reader that stops early ends the writer at once, without a message:
    // nothing more is decoded or packed for it.
    write_file(at("src") / "big", std::string(8 << 20, 'x'));
    ASSERT_EQ(velk({"create", "-q", "big.velk", "src"}).code, 0);
    for (const char* command : {"cat big.velk src/big", "create -q -m store - src", "extract -O big.velk"}) {
        result closed = run(work(), "/bin/bash",
                            {"-c", "\"$0\" " + std::string(command) + " | head -c 1 > /dev/null; exit ${PIPESTATUS[0]}",
                             velk_path()});
        EXPECT_EQ(closed.code, 1) << command;
        EXPECT_EQ(closed.err, "") << command;
    }

    // What is no archive is said so, whatever reached the pipe.
    const std::string sfx = read_file(at("linux.sfx"));
    write_file(at("stub-only"), sfx.substr(0, sfx.find("Velmora!")));
    write_file(at("junk"), "not an archive at all");
    struct bad {
        const char* line;
        const char* message;
    };
    for (const bad& b : {bad{"cat junk | \"$0\" list -", "standard input: not a velk archive"},
                         bad{"cat stub-only | \"$0\" test -", "standard input: an executable without an archive"},
                         bad{"head -c 4000 linux.sfx | \"$0\" list -", "standard input: an executable without an archive"},
                         bad{"\"$0\" list - < /dev/null", "standard input: not a velk archive"}}) {
        result r = shell(work(), b.line);
        EXPECT_EQ(r.code, 3) << b.line;
        EXPECT_NE(r.err.find(b.message), std::string::npos) << b.line << ": " << r.err;
    }
}

// An archive is never written to a terminal, nor read from one.
TEST_F(velk_cli, a_terminal_is_no_archive) {
    if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "script(1) is not installed";
    for (const char* command : {"create - src", "list -"}) {
        result r = run(work(), "/usr/bin/script", {"-qec", quoted(velk_path()) + " " + command, "/dev/null"});
        EXPECT_EQ(r.code, 2) << command;
        EXPECT_NE(r.out.find(" is a terminal"), std::string::npos) << command << ": " << r.out;
    }
    EXPECT_FALSE(fs::exists(at("-")));
}
#endif

}  // namespace
}  // namespace velmora::test
