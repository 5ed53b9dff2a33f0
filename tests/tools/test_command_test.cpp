// velk test: its report, its verdicts beside those of list, extract and
// the stub on hostile archives, and failures of decrypted data.
#include "velk_cli.h"

#include <regex>

#include "format/velk/fixtures.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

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
    EXPECT_NE(bad.err.find("b.velk: damaged archive: CRC mismatch, data is invalid"), std::string::npos) << bad.err;

    write_file(at("c.velk"), "not an archive at all");
    result junk = velk({"list", "c.velk"});
    EXPECT_EQ(junk.code, 3);
    EXPECT_NE(junk.err.find("c.velk: not a velk archive"), std::string::npos) << junk.err;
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
        if (c.verdict == 3) {
            // Said as a damaged archive, after its name.
            EXPECT_NE(t.err.find("velk: " + file + ": damaged archive: "), std::string::npos) << t.err;
            EXPECT_NE(e.err.find("velk: " + file + ": damaged archive: "), std::string::npos) << e.err;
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

#ifndef _WIN32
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

#endif

}  // namespace
}  // namespace velmora::test
