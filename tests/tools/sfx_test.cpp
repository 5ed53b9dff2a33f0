// velk sfx: self-extractors for either system, run as shipped, and the
// installer settings they carry.
#include "velk_cli.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// A self-extractor for this system, run as it is shipped, and read by
// list and extract like a plain archive. (No resource forks: the stub asks
// before it writes the second fork of a file it has just written.)
TEST_F(velk_cli, self_extractors_extract_what_was_packed) {
    const auto original = archived_state(at("src"));
    const char* target = windows ? "windows" : "linux";
    std::string program = windows ? "setup.exe" : "setup";
    result s = velk({"sfx", "-q", "--target", target, program, "src"});
    ASSERT_EQ(s.code, 0) << s.err;
    EXPECT_EQ(velk({"list", "-q", program}).code, 0);
    EXPECT_EQ(velk({"test", "-q", program}).code, 0);

    fs::create_directories(at("run"));
    result r = run(at("run"), native(at(program).string()), {"-q"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(archived_state(at("run") / "src"), original);

    ASSERT_EQ(velk({"extract", "-q", program, "-o", "out"}).code, 0);
    EXPECT_EQ(archived_state(at("out") / "src"), original);

    // The other system's stub: every full build carries it. Only a build
    // configured without it (VELMORA_WITHOUT_OTHER_STUB) may refuse, and
    // must say why.
    const char* other = windows ? "linux" : "windows";
    result o = velk({"create", "--sfx", "-q", "--target", other, "other", "src"});
#ifdef VELMORA_WITHOUT_OTHER_STUB
    EXPECT_NE(o.err.find(std::string("the ") + other + " stub is not built into this velk"), std::string::npos) << o.err;
    GTEST_SKIP() << "this velk was configured without the " << other << " stub";
#else
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_TRUE(read_file(at("other")).starts_with(windows ? "\x7f" "ELF" : "MZ")) << "not the " << other << " stub";
    EXPECT_EQ(velk({"test", "-q", "other"}).code, 0);
#endif
}

#ifndef _WIN32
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
    EXPECT_EQ(archived_state(at("canary")).size(), 1u);
    EXPECT_EQ(read_file(at("canary") / "app"), "canary");
}

#endif

// The installer settings travel in an ordinary archive: list, test and
// extract read it as any other, list -v shows them, and the stub obeys.
TEST_F(velk_cli, installer_settings_travel_in_an_ordinary_archive) {
    const auto original = archived_state(at("src"));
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
    EXPECT_EQ(archived_state(at("out") / "src"), original);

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

}  // namespace
}  // namespace velmora::test
