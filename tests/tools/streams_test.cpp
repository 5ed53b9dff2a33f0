// "-" for standard input and output: archives and self-extractors read
// from pipes, archives written to them, and what cannot be done there.
#include "velk_cli.h"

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

#ifndef _WIN32
result shell(const fs::path& cwd, const std::string& line) {
    return run(cwd, "/bin/sh", {"-c", line, velk_path()});
}

// Real pipes, which cannot be positioned: the archive and the
// self-extractors of both systems are read forward, once.
TEST_F(velk_cli, archives_and_self_extractors_are_read_from_pipes) {
    const auto original = archived_state(at("src"));
    write_file(at("pass"), "sesame\n");
    std::vector<std::string> files = {"a.velk", "linux.sfx"};
    ASSERT_EQ(shell(work(), "\"$0\" create -q - src > a.velk").code, 0);
    ASSERT_EQ(velk({"sfx", "-q", "--target=linux", "linux.sfx", "src"}).code, 0);
#ifndef VELMORA_WITHOUT_OTHER_STUB
    ASSERT_EQ(velk({"sfx", "-q", "--target=windows", "windows.exe", "src"}).code, 0);
    files.push_back("windows.exe");
#endif
    ASSERT_EQ(velk({"create", "-q", "--encrypt-names", "--passphrase-file=pass", "e.velk", "src"}).code, 0);
    const std::string listing = velk({"list", "-q", "a.velk"}).out;
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        result l = shell(work(), "cat " + f + " | \"$0\" list -q -");
        EXPECT_EQ(l.code, 0) << l.err;
        EXPECT_EQ(l.out, listing);
        result t = shell(work(), "cat " + f + " | \"$0\" test /dev/stdin");
        EXPECT_EQ(t.code, 0) << t.err;
        EXPECT_NE(t.err.find("/dev/stdin: everything is OK"), std::string::npos) << t.err;
        fs::remove_all(at("out"));
        result x = shell(work(), "cat " + f + " | \"$0\" extract -q - -o out");
        EXPECT_EQ(x.code, 0) << x.err;
        EXPECT_EQ(archived_state(at("out") / "src"), original);
    }
    // An archive made on a pipe is the one made in a file.
    ASSERT_EQ(velk({"create", "-q", "b.velk", "src"}).code, 0);
    EXPECT_EQ(read_file(at("a.velk")), read_file(at("b.velk")));

    // A passphrase for encrypted names, and a wrong one, on a pipe.
    EXPECT_EQ(shell(work(), "cat e.velk | \"$0\" list -q --passphrase-file=pass -").out, listing);
    write_file(at("wrong"), "barley\n");
    result wrong = shell(work(), "cat e.velk | \"$0\" test -q --passphrase-file=wrong -");
    EXPECT_EQ(wrong.code, 4);
    EXPECT_NE(wrong.err.find("standard input: wrong passphrase"), std::string::npos) << wrong.err;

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
