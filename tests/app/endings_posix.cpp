// How the POSIX stub ends a run: the sentence a missing command gets, the
// files a folder keeps out, a download cut short, the passphrase asked
// again, the last line, and what Ctrl-C takes back. Real self-extractors,
// their prompts answered through a pseudo-terminal.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "end_to_end_posix.h"
#include "sfx_fixture.h"
#include "support/temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;
using format::velk::codec;

bool has(const run_result& r, const std::string& text) { return r.output.find(text) != std::string::npos; }

class endings : public ::testing::Test {
protected:
    fs::path program() const { return home / "setup"; }
    fs::path folder() const { return work.path(); }
    void make(const std::vector<sfx_item>& items, const sfx_settings& settings = {}) {
        make_sfx(program(), items, settings);
    }
    // `interrupt_at`, when not empty, is answered by SIGINT once seen.
    run_result start(const std::vector<std::string>& arguments, const std::vector<exchange>& script = {},
                     const std::string& interrupt_at = {}) {
        run_options o = with(arguments, script);
        if (!interrupt_at.empty()) {
            o.script.push_back({interrupt_at, {}});
            o.signal = SIGINT;
            o.signal_when = [](const child&) { return true; };
        }
        return run(program(), folder(), o);
    }
    bool extracted(const std::string& name) const { return fs::exists(folder() / name); }
    std::string in_folder(const std::string& name) const { return (folder() / name).string(); }

    temp_dir home;
    temp_dir work;
};

// With dialogs the run ends with what it did; -q says nothing.
TEST_F(endings, the_last_line_says_how_many_files_went_where) {
    make(small_tree());
    run_result r = start({}, {{"Extract to: ", "\n"}});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(has(r, "Extracted 3 files to " + folder().string() + ".")) << r.output;

    make({sfx_item::file("one.txt", "1")});
    r = start({"-q"});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_FALSE(has(r, "Extracted")) << r.output;
    r = start({}, {{"Extract to: ", "\n"}, {"Overwrite it?", "y\n"}});
    EXPECT_TRUE(has(r, "Extracted 1 file to ")) << r.output;
}

// A folder where a file should go stays as it is; that file is left out,
// every other one is extracted, and the run ends with exit 1 naming it.
TEST_F(endings, a_folder_in_the_way_keeps_one_file_out_and_the_run_goes_on) {
    make(small_tree(), block_per_fork());
    fs::create_directories(folder() / "readme.txt");
    write_file(folder() / "readme.txt" / "mine", "mine");
    run_result r = start({"-q"});
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_TRUE(has(r, in_folder("readme.txt") + " is a folder; the file of that name was not extracted.")) << r.output;
    EXPECT_TRUE(has(r, "Extracted 2 files to ")) << r.output;
    EXPECT_FALSE(has(r, "exception")) << r.output;
    EXPECT_EQ(read_file(folder() / "readme.txt" / "mine"), "mine");
    EXPECT_EQ(read_file(folder() / "notes.txt"), "last file\n");
    EXPECT_TRUE(extracted("docs/guide.txt"));
}

// A command that is not there is named, after the files are in place.
TEST_F(endings, a_missing_command_is_named) {
    sfx_settings s;
    s.installer.run = "./not-there.sh --fast";
    make(small_tree(), s);
    run_result r = start({"-q"});
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_TRUE(has(r, "The program \"./not-there.sh\" to run after extracting was not found.")) << r.output;
    EXPECT_TRUE(extracted("notes.txt"));

    // Along PATH, as the shell looks; the shell's own words are its own.
    s.installer.run = "no-such-program-anywhere-7731";
    make(small_tree(), s);
    r = start({"-q"}, {{"Overwrite it?", "a\n"}});
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_TRUE(has(r, "The program \"no-such-program-anywhere-7731\" to run after extracting was not found."))
        << r.output;
    s.installer.run = "cd docs && exit 3";
    make(small_tree(), s);
    r = start({"-q"}, {{"Overwrite it?", "a\n"}});
    EXPECT_EQ(r.code, 3) << r.output;
}

// A self-extractor cut short anywhere after its head writes nothing and
// says why.
TEST_F(endings, a_cut_download_is_found_before_anything_is_written) {
    std::vector<sfx_item> items = small_tree();
    items.push_back(sfx_item::file("last.bin", std::string(50000, 'z')));
    make(items, block_per_fork());
    const std::string whole = read_file(program());
    const std::size_t stub = fs::file_size(stub_path());
    for (std::size_t cut : {whole.size() - 1, whole.size() - 20, stub + (whole.size() - stub) / 2, stub + 200}) {
        SCOPED_TRACE(cut);
        write_file(program(), whole.substr(0, cut));
        fs::permissions(program(), fs::perms(0755));
        run_result r = start({"-q"});
        EXPECT_EQ(r.code, 2) << r.output;
        EXPECT_TRUE(has(r, "The archive is incomplete; the download may have been cut short.")) << r.output;
        EXPECT_TRUE(fs::is_empty(folder())) << r.output;
    }
}

// Stacked ciphers and the archive-wide cipher ask again after a wrong or
// an empty answer, as a block's single cipher does.
TEST_F(endings, the_passphrase_is_asked_again_for_every_cipher) {
    const std::string prompt = "Enter the passphrase: ";
    sfx_settings stacked = encrypted("open sesame");
    stacked.block_codecs = format::velk::codec_list{codec::crc32(), codec::rc4(16), codec::rc4(8)};
    struct {
        const char* name;
        sfx_settings settings;
    } cases[] = {{"block", encrypted("open sesame")}, {"stacked", stacked}, {"archive-wide", names_encrypted("open sesame")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(small_tree(), c.settings);
        fs::remove_all(folder());
        fs::create_directory(folder());
        run_result r = start({"-q"}, {{prompt, "\n"},
                                      {"No passphrase was entered.", ""},
                                      {prompt, "open barley\n"},
                                      {"The passphrase is wrong.", ""},
                                      {prompt, "open sesame\n"}});
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_EQ(read_file(folder() / "notes.txt"), "last file\n") << r.output;
    }
}

// Ctrl-C takes back the folders this run made and left empty, and says
// so; a folder that was there before, or that holds anything, stays.
TEST_F(endings, ctrl_c_removes_only_the_empty_folders_this_run_made) {
    std::vector<sfx_item> items = {
        sfx_item::directory("kept"),        sfx_item::file("kept/a.txt", "a"),
        sfx_item::directory("old"),         sfx_item::directory("old/new"),
        sfx_item::directory("made"),        sfx_item::directory("made/deeper"),
        sfx_item::directory("made/deeper/deepest"),
        sfx_item::file("last.txt", "will be asked about"),
    };
    make(items, block_per_fork());
    fs::create_directory(folder() / "old");
    write_file(folder() / "last.txt", "mine");
    run_result r = start({"-q"}, {}, "Overwrite it?");
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_TRUE(has(r, "Removed 4 empty folders this run had made.")) << r.output;
    EXPECT_FALSE(has(r, "exception")) << r.output;
    EXPECT_EQ(read_file(folder() / "kept" / "a.txt"), "a");
    EXPECT_TRUE(fs::is_directory(folder() / "old"));
    EXPECT_FALSE(extracted("old/new"));
    EXPECT_FALSE(extracted("made"));
    EXPECT_EQ(read_file(folder() / "last.txt"), "mine");
}

}  // namespace
}  // namespace velmora::test
