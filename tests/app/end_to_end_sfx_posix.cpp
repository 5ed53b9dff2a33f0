// The POSIX self-extractor end to end: its questions (destination,
// overwrite, passphrase) answered on a terminal or refused without one, its
// cancellations and signals, and what it leaves on disk.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "end_to_end_posix.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// The overwrite question's last line, after the path and both files' facts.
const std::string letters = "Overwrite it? [y]es, yes to [a]ll, [n]o, n[o] to all, [c]ancel: ";

TEST_F(sfx, quiet_mode_extracts_into_the_current_directory_without_asking) {
    make(small_tree());
    run_result r = start(with({"-q"}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(read_file(folder() / "readme.txt"), "Read me first.\n");
    EXPECT_EQ(read_file(folder() / "docs" / "guide.txt"), std::string(100000, 'g'));
    EXPECT_EQ(read_file(folder() / "notes.txt"), "last file\n");
    EXPECT_EQ(r.output.find("Extract to:"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find('%'), std::string::npos) << "no progress bar when quiet:\n" << r.output;
}

// Without arguments the destination is asked for (the other words are the
// command line's: see stub_command_line_posix.cpp).
TEST_F(sfx, no_arguments_asks_for_the_destination) {
    make(small_tree());
    run_result r = start(with({}, {{"Extract to: [" + folder().string() + "] ", "\x03"}}));
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_FALSE(extracted("readme.txt"));
}

TEST_F(sfx, destination_confirmed_or_chosen) {
    make(small_tree());
    // Enter keeps the current directory.
    run_result r = start(with({}, {{"Extract to: [" + folder().string() + "] ", "\n"}}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(extracted("docs/guide.txt"));
    EXPECT_NE(r.output.find("100%"), std::string::npos) << r.output;
    // A folder typed in is where everything goes.
    fs::create_directory(folder() / "elsewhere");
    r = start(with({}, {{"Extract to: ", (folder() / "elsewhere").string() + "\n"}}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(read_file(folder() / "elsewhere" / "notes.txt"), "last file\n");
}

TEST_F(sfx, destination_cancelled_extracts_nothing) {
    make(small_tree());
    for (const char* cancel : {"\x03", "\x04"}) {  // Ctrl-C, end of input
        run_result r = start(with({}, {{"Extract to: ", cancel}}));
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_EQ(r.output.find("exception"), std::string::npos) << r.output;
        EXPECT_TRUE(fs::is_empty(folder()));
    }
}

// y writes the file, a writes it and every later one without asking, n
// keeps it and goes on, c (or the end of input) stops. Quiet mode asks too.
TEST_F(sfx, overwrite_yes_all_no_or_cancel) {
    make(small_tree());
    const std::string readme = (folder() / "readme.txt").string() + " already exists.";
    const std::string notes = (folder() / "notes.txt").string() + " already exists.";
    struct {
        std::vector<exchange> script;
        int code;
        bool overwritten;
        bool rest_written;
    } cases[] = {
        {{{readme, ""}, {letters, "y\n"}, {notes, ""}, {letters, "yes\n"}}, 0, true, true},
        {{{readme, ""}, {letters, "a\n"}}, 0, true, true},
        {{{readme, ""}, {letters, "maybe\n"}, {readme, ""}, {letters, "\n"}, {readme, ""}, {letters, "n\n"},
          {notes, ""}, {letters, "no\n"}},
         0, false, true},
        {{{readme, ""}, {letters, "c\n"}}, 1, false, false},
        {{{readme, ""}, {letters, "\x04"}}, 1, false, false},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder() / "docs");
        write_file(folder() / "readme.txt", "mine");
        write_file(folder() / "notes.txt", "my notes");
        run_result r = start(with({"-q"}, c.script));
        EXPECT_EQ(r.code, c.code) << r.output;
        EXPECT_EQ(read_file(folder() / "readme.txt"), c.overwritten ? "Read me first.\n" : "mine") << r.output;
        EXPECT_EQ(read_file(folder() / "notes.txt"), c.overwritten ? "last file\n" : "my notes") << r.output;
        EXPECT_EQ(extracted("docs/guide.txt"), c.rest_written) << r.output;
        // Yes to all asks no more.
        if (c.script.size() == 2 && c.code == 0) {
            EXPECT_EQ(r.output.find(notes), std::string::npos) << r.output;
        }
    }
}

// Bytes, mode and time of every entry in a folder (links not followed).
std::map<std::string, std::string> state_of(const fs::path& folder) {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(folder)) {
        struct stat s {};
        ::lstat(e.path().c_str(), &s);
        m[e.path().filename().string()] = (S_ISREG(s.st_mode) ? read_file(e.path()) : std::string("?")) + " " +
                                          std::to_string(s.st_mode & 07777) + " @" +
                                          std::to_string(s.st_mtim.tv_sec) + "." + std::to_string(s.st_mtim.tv_nsec);
    }
    return m;
}

// Cancel at the third question: the two files answered Yes were written in
// the block that the Cancel stopped, so neither is replaced; every old file
// stays exactly as it was and no temporary file is left.
TEST_F(sfx, cancel_at_the_third_question_keeps_every_old_file) {
    std::vector<sfx_item> items;
    for (int i = 1; i <= 5; ++i) items.push_back(sfx_item::file("f" + std::to_string(i), "new " + std::to_string(i)));
    make(items);
    for (int i = 1; i <= 5; ++i) {
        write_file(folder() / ("f" + std::to_string(i)), "old " + std::to_string(i));
        fs::last_write_time(folder() / ("f" + std::to_string(i)), fs::file_time_type::clock::now() - std::chrono::hours(100));
    }
    const auto before = state_of(folder());
    auto question = [&](int i) { return (folder() / ("f" + std::to_string(i))).string() + " already exists."; };
    run_result r = start(with({"-q"}, {{question(1), ""}, {letters, "y\n"}, {question(2), ""}, {letters, "y\n"},
                                       {question(3), ""}, {letters, "c\n"}}));
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_EQ(state_of(folder()), before) << r.output;
}

// A damaged second block: the first block's file replaces its old one, the
// second's old file stays, the third block's file is extracted all the same
// (the damage costs its own block only), and no temporary file is left.
TEST_F(sfx, a_damaged_block_leaves_its_old_files_as_they_were) {
    make({sfx_item::file("a.txt", std::string(3000, 'A')), sfx_item::file("b.txt", std::string(3000, 'B')),
          sfx_item::file("c.txt", std::string(3000, 'C'))},
         block_per_fork());
    std::string bytes = read_file(program());
    bytes[bytes.rfind(std::string(3000, 'B')) + 1500] = 'X';
    write_file(program(), bytes);
    fs::permissions(program(), fs::perms(0755));
    write_file(folder() / "a.txt", "old a");
    write_file(folder() / "b.txt", "old b");
    fs::last_write_time(folder() / "b.txt", fs::file_time_type::clock::now() - std::chrono::hours(100));
    const std::string old_b = state_of(folder()).at("b.txt");
    run_result r = start(with({"-q"}, {{(folder() / "a.txt").string() + " already exists.", "a\n"}}));
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_NE(r.output.find("the first: " + (folder() / "b.txt").string() + "; the existing file was kept as it was"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("the failed block held 1 file: b.txt"), std::string::npos) << r.output;
    const auto after = state_of(folder());
    EXPECT_EQ(after.size(), 3u) << "a temporary file stays";
    EXPECT_EQ(read_file(folder() / "a.txt"), std::string(3000, 'A'));
    EXPECT_EQ(after.at("b.txt"), old_b);
    EXPECT_EQ(read_file(folder() / "c.txt"), std::string(3000, 'C'));
}

// A file of the destination that is another name of a file outside: Yes
// replaces the name, and the file outside keeps its bytes, mode and time.
TEST_F(sfx, a_planted_hard_link_is_never_written_through) {
    make({sfx_item::file("file.txt", "archive's").with_permissions(0777)});
    const fs::path outside = home.path() / "precious.txt";
    write_file(outside, "precious");
    fs::permissions(outside, fs::perms(0600));
    fs::last_write_time(outside, fs::file_time_type::clock::now() - std::chrono::hours(100));
    fs::create_hard_link(outside, folder() / "file.txt");
    const auto before = state_of(home.path());
    run_result r = start(with({"-q"}, {{(folder() / "file.txt").string() + " already exists.", "y\n"}}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(read_file(folder() / "file.txt"), "archive's");
    EXPECT_EQ(state_of(home.path()), before);
}

// The question covers every fork: a file whose companion name.rsrc exists
// is asked about, and so is the resource fork of a file just written.
TEST_F(sfx, overwrite_is_asked_for_resource_forks_too) {
    make({sfx_item::file("icon", "data").with_resource("resource")});
    write_file(folder() / "icon.rsrc", "old resource");
    const std::string path = (folder() / "icon").string();
    const std::string question = path + " already exists.";
    run_result r = start(with({"-q"}, {{question, ""}, {letters, "y\n"}, {question, ""}, {letters, "y\n"}}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(read_file(folder() / "icon"), "data");
    EXPECT_EQ(read_file(folder() / "icon.rsrc"), "resource");
}

TEST_F(sfx, passphrase_right_wrong_or_cancelled) {
    make(small_tree(), encrypted("open sesame"));
    const std::string prompt = "Enter the passphrase: ";
    run_result right = start(with({"-q"}, {{prompt, "open sesame\n"}}));
    EXPECT_EQ(right.code, 0) << right.output;
    EXPECT_EQ(read_file(folder() / "notes.txt"), "last file\n");
    EXPECT_EQ(right.output.find("sesame"), std::string::npos) << "the passphrase is not echoed:\n" << right.output;
    fs::remove_all(folder() / "docs");
    for (auto name : {"readme.txt", "notes.txt"}) fs::remove(folder() / name);

    // A wrong passphrase is refused before any byte is decoded, and asked
    // for again, until it is right or the user cancels.
    run_result wrong = start(with({"-q"}, {{prompt, "open barley\n"}, {"The passphrase is wrong.", ""},
                                          {prompt, "open sesame\n"}}));
    EXPECT_EQ(wrong.code, 0) << wrong.output;
    EXPECT_EQ(read_file(folder() / "notes.txt"), "last file\n");
    fs::remove_all(folder() / "docs");
    for (auto name : {"readme.txt", "notes.txt"}) fs::remove(folder() / name);
    run_result gave_up = start(with({"-q"}, {{prompt, "open barley\n"}, {"The passphrase is wrong.", ""},
                                            {prompt, "\x03"}}));
    EXPECT_EQ(gave_up.code, 1) << gave_up.output;

    run_result cancelled = start(with({"-q"}, {{prompt, "\x03"}}));
    EXPECT_EQ(cancelled.code, 1) << cancelled.output;
    EXPECT_EQ(cancelled.output.find("exception"), std::string::npos) << cancelled.output;
    EXPECT_FALSE(extracted("notes.txt"));
}

// A passphrase in any script; the names' cipher asks again after a wrong
// one, and the same wrong one typed again is asked about again.
TEST_F(sfx, passphrase_in_any_script_and_the_names_cipher) {
    const std::string secret = "p\xc3\xa4ssw\xc3\xb6rd \xce\xa9mega \xe6\x97\xa5\xe6\x9c\xac";
    const std::string prompt = "Enter the passphrase: ";
    for (bool names : {false, true}) {
        make(small_tree(), names ? names_encrypted(secret) : encrypted(secret));
        fs::remove_all(folder());
        fs::create_directory(folder());
        run_result r = start(with({"-q"}, {{prompt, "wrong\n"}, {"The passphrase is wrong.", ""},
                                           {prompt, "wrong\n"}, {"The passphrase is wrong.", ""},
                                           {prompt, secret + "\n"}}));
        EXPECT_EQ(r.code, 0) << names << r.output;
        EXPECT_EQ(read_file(folder() / "notes.txt"), "last file\n") << names;
    }
}

// A destination that does not exist is made, the whole chain.
TEST_F(sfx, destination_that_does_not_exist_is_made) {
    make(small_tree());
    const fs::path target = folder() / "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xce\xa9mega" / "two" / "levels";
    run_result r = start(with({}, {{"Extract to: ", target.string() + "\n"}}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(read_file(target / "notes.txt"), "last file\n");
}

// Without a terminal a question cannot be asked: it is refused, except the
// destination, which stays the current directory.
TEST_F(sfx, without_a_terminal_questions_are_refused) {
    make(small_tree());
    run_result r = start(without_terminal({}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(extracted("notes.txt"));

    write_file(folder() / "notes.txt", "mine");
    r = start(without_terminal({}));
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("readme.txt already exists; it was not overwritten: there is no terminal to ask on."),
              std::string::npos)
        << r.output;
    EXPECT_EQ(read_file(folder() / "notes.txt"), "mine");

    make(small_tree(), encrypted("secret"));
    fs::remove(folder() / "notes.txt");
    r = start(without_terminal({"-q"}));
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("A passphrase is needed and there is no terminal to ask for it on."), std::string::npos)
        << r.output;
}

TEST_F(sfx, ctrl_c_during_progress_stops_at_the_next_report) {
    // A large first file, each file in a block of its own: the Ctrl-C comes
    // while the first is written, which is then removed (it is incomplete),
    // and the second is never started.
    std::string big(64u << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
    make({sfx_item::file("big.bin", big), sfx_item::file("after.txt", "never")}, block_per_fork());
    run_result r = start(with({}, {{"Extract to: ", "\n"}, {"big.bin", "\x03"}}));
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_FALSE(extracted("big.bin"));
    EXPECT_FALSE(extracted("after.txt"));
    EXPECT_EQ(r.output.find("exception"), std::string::npos) << r.output;
}

// A small archive that decodes into a large file: Ctrl-C or a termination
// request stops the decoder itself, long before the block's end, and the
// incomplete file is removed.
TEST_F(sfx, signals_stop_a_long_decode_within_a_second) {
    sfx_settings zeros;
    zeros.block_codecs = format::velk::codec_list{format::velk::codec::crc32(), format::velk::codec::kolvane(20, 2)};
    make({sfx_item::file("zeros.bin", std::string(long_decode_bytes, '\0'))}, zeros);
    ASSERT_LT(fs::file_size(program()) - fs::file_size(stub_path()), 4u << 20);  // the archive is small
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        run_options o = with({"-q"});
        o.signal = signal;
        // Decoding: the startup takes a few milliseconds of processor time.
        o.signal_when = [](const child& c) { return c.cpu_time() >= std::chrono::milliseconds(200); };
        run_result r = start(o);
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_LT(r.after_signal, std::chrono::seconds(1));
        EXPECT_EQ(r.output.find("exception"), std::string::npos) << r.output;
        EXPECT_FALSE(extracted("zeros.bin"));
    }
}

// Past the file size limit the write fails and is reported, naming the
// file; the process is not killed by the limit's signal.
TEST_F(sfx, file_size_limit_is_an_error_naming_the_file) {
    make(small_tree());
    run_options o = with({"-q"});
    o.file_size_limit = 50000;
    run_result r = start(o);
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_NE(r.output.find("guide.txt"), std::string::npos) << r.output;
    EXPECT_FALSE(extracted("docs/guide.txt"));
}

// Names from the archive reach the terminal escaped: a carriage return and
// an erase-line sequence cannot rewrite the question.
TEST_F(sfx, control_characters_in_names_are_shown_escaped) {
    const std::string name = "evil\r\x1b[2Kname";
    make({sfx_item::file(name, "new")});
    write_file(folder() / name, "mine");
    run_result r = start(with(
        {"-q"}, {{"evil\\r\\x1b[2Kname already exists.", ""}, {letters, "n\n"}}));
    EXPECT_EQ(r.code, 0) << r.output;  // No keeps the file and goes on
    EXPECT_EQ(r.output.find("\x1b[2K"), std::string::npos) << r.output;
    EXPECT_EQ(read_file(folder() / name), "mine");
}

// Data that was decrypted and fails its CRC may come of a passphrase that
// passed the 2-byte check by chance: the error says so.
TEST_F(sfx, failure_of_decrypted_data_blames_the_passphrase_too) {
    make({sfx_item::file("a.txt", std::string(5000, 'a'))}, encrypted("open sesame"));
    std::string bytes = read_file(program());
    bytes[bytes.size() - 200] ^= 0x20;  // inside the block's encrypted data
    write_file(program(), bytes);
    fs::permissions(program(), fs::perms(0755));
    run_result r = start(with({"-q"}, {{"Enter the passphrase: ", "open sesame\n"}}));
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_NE(r.output.find("exception: wrong passphrase or damaged archive"), std::string::npos) << r.output;
}

TEST_F(sfx, stub_without_archive_fails) {
    fs::copy_file(stub_path(), program());
    run_result r = start(with({"-q"}));
    EXPECT_EQ(r.code, 2) << r.output;
    // A sentence for people first, then the developer's line.
    const std::size_t sentence = r.output.find("The archive is damaged.");
    EXPECT_NE(sentence, std::string::npos) << r.output;
    EXPECT_GT(r.output.find("format::velk::preamble exception: invalid preamble."), sentence) << r.output;
}

// The allocation of the 1 GiB model that the archive asks for, in a
// process allowed 512 MiB, fails: exit code 3, with a sentence that says so.
TEST_F(sfx, out_of_memory_is_exit_three_with_its_sentence) {
    sfx_settings huge_model;
    huge_model.block_codecs = format::velk::codec_list{format::velk::codec::kolvane(30, 4)};
    // Text the model shrinks: a block it does not shrink is stored.
    const std::string text(4000, 't');
    make({sfx_item::file("a.txt", text)}, huge_model);
    run_result r = start(with_small_memory({"-q"}));
    EXPECT_EQ(r.code, 3) << r.output;
    EXPECT_NE(r.output.find("Not enough memory to extract the archive."), std::string::npos) << r.output;
    // The same archive with memory enough extracts.
    r = start(with({"-q"}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(read_file(folder() / "a.txt"), text);
}

// Times and permission bits reach the files; set-id and sticky bits never
// do, and the owner can always write.
TEST_F(sfx, files_get_their_times_and_permissions) {
    make({
        sfx_item::file("run.sh", "#!/bin/sh\n").with_time(file_time(1000000000)).with_permissions(0755),
        sfx_item::file("setuid", "x").with_permissions(04755),
        sfx_item::file("readonly", "x").with_permissions(0444),
    });
    run_result r = start(with({"-q"}));
    ASSERT_EQ(r.code, 0) << r.output;
    struct stat s {};
    ASSERT_EQ(::stat((folder() / "run.sh").c_str(), &s), 0);
    EXPECT_EQ(s.st_mtime, 1000000000);
    EXPECT_EQ(s.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((folder() / "setuid").c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((folder() / "readonly").c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 07777, 0644u);
}

}  // namespace
}  // namespace velmora::test
