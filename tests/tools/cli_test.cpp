// What every command shares: --help and --version, the refusal of bad
// command lines with exit code 2, passphrases and their sources, questions
// on a terminal, Ctrl-C, and the messages of failures.
#include "velk_cli.h"

#include <chrono>

#ifndef _WIN32
#include <signal.h>

#include "support/child_posix.h"
#endif

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

TEST_F(velk_cli, version_help_and_bad_command_lines) {
    result v = velk({"--version"});
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out.rfind("velk ", 0), 0u) << v.out;
    for (const char* command : {"create", "sfx", "list", "test", "extract", "cat"}) {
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

#ifndef _WIN32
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
    child velk_run({velk_path(), {"create", "-e", "--passphrase-fd=0", "a.velk", "src"}, work(), false, true});
    ASSERT_TRUE(velk_run.started());
    EXPECT_TRUE(velk_run.wait_until([&] { return velk_run.reading_input(); }, std::chrono::seconds(10)))
        << velk_run.output();
    velk_run.signal(SIGINT);
    const child::end e = velk_run.wait(std::chrono::seconds(10));
    EXPECT_TRUE(e.in_time);
    EXPECT_EQ(e.code, 130) << velk_run.output();
    EXPECT_NE(velk_run.output().find("interrupted; a.velk was not written"), std::string::npos) << velk_run.output();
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
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"test", "-q", "z.velk"}, {"extract", "-o", "out", "-q", "z.velk"}}) {
        SCOPED_TRACE(command[0]);
        child velk_run({velk_path(), command, work()});
        ASSERT_TRUE(velk_run.started());
        // Decoding: the startup takes a few milliseconds of processor time.
        EXPECT_TRUE(velk_run.wait_until([&] { return velk_run.cpu_time() >= std::chrono::milliseconds(200); },
                                        std::chrono::seconds(20)))
            << velk_run.output();
        velk_run.signal(SIGINT);
        const child::end e = velk_run.wait(std::chrono::seconds(20));
        EXPECT_LT(e.after_signal, std::chrono::seconds(1));
        EXPECT_EQ(e.code, 130) << velk_run.output();
        EXPECT_NE(velk_run.output().find("interrupted; "), std::string::npos) << velk_run.output();
        EXPECT_TRUE(fs::is_empty(at("out")));
    }
}

// Messages that tell what went wrong: a folder in the output's place, the
// end of memory.
TEST_F(velk_cli, failures_say_what_they_are) {
    fs::create_directories(at("out5"));
    result folder = velk({"create", "-q", "-f", "out5", "src"});
    EXPECT_EQ(folder.code, 1);
    EXPECT_EQ(folder.err, "velk: out5: is a folder (the archive replaces only a file)\n");
#if !defined(__SANITIZE_ADDRESS__)
    // The archive asks for a 1 GiB model; the process may have 512 MiB.
    ASSERT_EQ(velk({"create", "-q", "-m", "context", "--memory=1G", "big.velk", "src"}).code, 0);
    result memory = run(work(), "/bin/sh", {"-c", "ulimit -v 524288; \"$0\" test -q big.velk", velk_path()});
    EXPECT_EQ(memory.code, 5);
    EXPECT_EQ(memory.err, "velk: not enough memory to test the archive; big.velk was not tested to its end\n");
#endif
}

#endif

}  // namespace
}  // namespace velmora::test
