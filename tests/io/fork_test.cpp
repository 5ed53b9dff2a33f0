/*
 * Checks io::fork, the open file behind each part of an io::file, from opening and resizing to
 * removal and the repair of names the system cannot take. The tests reach a fork through its
 * io::file, which holds the path, and a fork that was created or opened stays open until it is
 * closed or removed. Results are then read back from the disk by the helpers, so that a fork is
 * not judged by its own answers alone. Error cases also check that the path and the existing files
 * are left as they were.
 */
#include "io/fork.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "io/item.h"
#include "io_support.h"
#include "support/temp_dir.h"

namespace {

using velmora::test::expect_io_error;
using velmora::test::read_file;
using velmora::test::system_what;
using velmora::test::to_io;
using velmora::test::write_file;

class fork_test : public ::testing::Test {
protected:
    // Gives the path of a name inside the test's own folder, without creating anything there.
    io::path at(const std::string& name) const { return to_io(dir / name); }
    velmora::test::temp_dir dir;
};

// Reads from the current position to the end, so callers rewind first if they have written. The
// buffer is smaller than the texts used here on purpose of the loop: "hello world" arrives as 7
// bytes and then 4, and a read of 0 ends it.
std::string read_all(io::fork& f) {
    std::string out;
    char buffer[7];
    while (std::uint32_t n = f.read(buffer, sizeof buffer)) out.append(buffer, n);
    return out;
}

TEST_F(fork_test, open_modes_read_write_create_and_empty) {
    io::file file(at("data"));
    // False means that the file kept its name. The fork is open for writing afterwards, so no
    // separate open is needed.
    EXPECT_FALSE(file.data().create(false));
    file.data().write("hello world", 11);
    file.data().close();

    // open_rw keeps the content and starts at position 0, so one written byte turns "hello" into
    // "Jello".
    file.data().open_rw();
    file.data().write("J", 1);
    // The write left the position at 1, and reading from there would miss the "J".
    file.data().set_position(0);
    EXPECT_EQ(read_all(file.data()), "Jello world");
    file.data().close();

    file.data().open();
    EXPECT_EQ(file.data().size(), 11u);
    EXPECT_EQ(read_all(file.data()), "Jello world");
    EXPECT_EQ(file.data().read(nullptr, 0), 0u);
    file.data().close();

    // With true an existing file is accepted and emptied, where false would raise an error, as the
    // next test shows.
    EXPECT_FALSE(file.data().create(true));
    EXPECT_EQ(file.data().size(), 0u);
    file.data().close();
    EXPECT_EQ(read_file(dir / "data"), "");
}

TEST_F(fork_test, failed_opens_name_the_file_and_the_system_error) {
    write_file(dir / "present", "x");
    std::filesystem::create_directory(dir / "folder");
    struct row {
        const char* name;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*action)(io::fork&);
        const char* what;
        std::uint32_t error;
    };
    const row rows[] = {
        {"missing", [](io::fork& f) { f.open(); }, "cannot open", velmora::test::file_not_found},
        {"missing", [](io::fork& f) { f.open_rw(); }, "cannot open_rw", velmora::test::file_not_found},
        {"present", [](io::fork& f) { f.create(false); }, "cannot create", velmora::test::file_exists},
        {"no/such/file", [](io::fork& f) { f.create(true); }, "cannot create", velmora::test::path_not_found},
        {"folder", [](io::fork& f) { f.open(); }, "cannot open", velmora::test::folder_not_file},
    };
    for (const row& r : rows) {
        io::file file(to_io(dir / r.name));
        // A copy, because create can change the file's path, and a failed call must leave it
        // alone.
        const io::path before = file.path();
        expect_io_error([&] { r.action(file.data()); }, "io::fork", system_what(r.what, before, r.error), r.error);
        EXPECT_EQ(file.path(), before) << r.name;
        EXPECT_FALSE(file.data().is_open()) << r.name;
    }
    // The refused create must not have emptied the file that was in its way.
    EXPECT_EQ(read_file(dir / "present"), "x");
}

#ifdef _WIN32
TEST_F(fork_test, a_fork_opened_for_writing_lets_others_only_read) {
    write_file(dir / "shared", "abc");
    io::file writer(at("shared"));
    writer.data().open_rw();
    io::file reader(at("shared"));
    reader.data().open();
    EXPECT_EQ(read_all(reader.data()), "abc");
    io::file second(at("shared"));
    // The first writer is still open here, so a second one is turned away with a sharing
    // violation, while the reader above was let in.
    expect_io_error([&] { second.data().open_rw(); }, "io::fork",
                    system_what("cannot open_rw", second.path(), velmora::test::sharing_violation),
                    velmora::test::sharing_violation);
}
#endif

TEST_F(fork_test, a_closed_fork_answers_without_opening) {
    io::file file(at("missing"));
    io::fork& f = file.data();
    // Size falls back to 0 when there is no file, and the position of a closed fork is the largest
    // 64-bit value, which cannot be mistaken for a real offset.
    EXPECT_EQ(f.size(), 0u);
    EXPECT_EQ(f.position(), ~std::uint64_t{0});
    // On a closed fork these calls do nothing and raise nothing. The exists check below confirms
    // that they did not create the file either.
    f.set_position(5);
    f.resize(5);
    f.flush();
    f.close();
    EXPECT_FALSE(f.is_open());
    EXPECT_FALSE(f.exists());

    write_file(dir / "sized", "12345");
    io::file sized(at("sized"));
    // The size of an existing file is available without opening it, and asking for it leaves the
    // fork closed.
    EXPECT_EQ(sized.data().size(), 5u);
    EXPECT_FALSE(sized.data().is_open());
}

TEST_F(fork_test, resize_keeps_the_position_unless_it_is_cut_off) {
    io::file file(at("r"));
    file.create(false);
    io::fork& f = file.data();
    f.write("0123456789", 10);
    // The position was 10 and now lies beyond the end, so it is pulled back to the new size, 4.
    f.resize(4);
    EXPECT_EQ(f.position(), 4u);
    EXPECT_EQ(f.size(), 4u);
    f.set_position(2);
    // Growing leaves the position at 2 and fills the four new bytes with zeros.
    f.resize(8);
    EXPECT_EQ(f.position(), 2u);
    EXPECT_EQ(f.size(), 8u);
    f.close();
    // The explicit length is needed because the expected text contains null characters, which
    // would otherwise end it after "0123".
    EXPECT_EQ(read_file(dir / "r"), std::string("0123\0\0\0\0", 8));
}

TEST_F(fork_test, remove_reports_a_missing_file_only_when_asked) {
    io::file file(at("gone"));
    EXPECT_NO_THROW(file.data().remove(false));
    expect_io_error([&] { file.data().remove(true); }, "io::fork",
                    system_what("cannot delete", file.path(), velmora::test::file_not_found),
                    velmora::test::file_not_found);

    file.data().create(false);
    file.data().write("x", 1);
    // The fork is still open from create, and remove has to close it as well as delete the file.
    file.data().remove(true);
    EXPECT_FALSE(file.data().is_open());
    EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
}

TEST_F(fork_test, forks_are_files_of_their_own) {
    io::file file(at("Report"));
    // Creating one fork does not bring the others into being: "Report.rsrc" appears, while
    // "Report" itself stays absent. any_fork_exists is true all the same, as one of them is
    // enough.
    file.resource().create(false);
    file.resource().write("rsrc", 4);
    file.resource().close();
    EXPECT_EQ(read_file(dir / "Report.rsrc"), "rsrc");
    EXPECT_EQ(file.info().name(), at("Report.info"));
    EXPECT_FALSE(file.data().exists());
    EXPECT_TRUE(file.any_fork_exists());
    EXPECT_FALSE(io::file(at("Other")).any_fork_exists());
}

TEST_F(fork_test, create_repairs_the_name_and_numbers_a_taken_repaired_name) {
    struct row {
        std::u16string_view name;
        const char* existing;  // made before, or null
        const char* created;
        // What create returns: true only if a number had to be added because the repaired name was
        // taken. The repair alone does not count.
        bool renamed;
    };
    // Each unusable character becomes one underscore, so the three trailing characters of "a. ."
    // give "a___". A number goes before the extension: "what?.txt" becomes "what_.txt" and, if
    // that is taken, "what__1.txt".
    const row rows[] = {
        {u"sub/name", nullptr, "sub_name", false},
        {u"sub/name", "sub_name", "sub_name_1", true},
        {std::u16string_view(u"nul\0x", 5), nullptr, "nul_x", false},
#ifdef _WIN32
        {u"what?.txt", nullptr, "what_.txt", false},
        {u"what?.txt", "what_.txt", "what__1.txt", true},
        {u"back\\slash", nullptr, "back_slash", false},
        {u"host:stream", nullptr, "host_stream", false},
        {u"host:stream", "host", "host_stream", false},
        // Device names, in any case and with any extension, become files.
        {u"CON", nullptr, "CON_", false},
        {u"con.txt", nullptr, "con_.txt", false},
        {u"Nul.tar.gz", nullptr, "Nul_.tar.gz", false},
        {u"aux .txt", nullptr, "aux_ .txt", false},
        {u"COM1", nullptr, "COM1_", false},
        {u"lpt9.log", nullptr, "lpt9_.log", false},
        {u"CON", "CON_", "CON__1", true},
        {u"COM10", nullptr, "COM10", false},
        {u"console", nullptr, "console", false},
        // Trailing dots and spaces, which the system would drop, so that
        // "a." would be "a".
        {u"a.", "a", "a_", false},
        {u"a. .", "a", "a___", false},
        {u"a ", "a_", "a__1", true},
        {u"prn.", nullptr, "prn_", false},
#else
        {u"what?.txt", nullptr, "what?.txt", false},
        {u"back\\slash", nullptr, "back\\slash", false},
        {u"host:stream", nullptr, "host:stream", false},
        {u"CON", nullptr, "CON", false},
        {u"a.", "a", "a.", false},
#endif
    };
    for (const row& r : rows) {
        // A fresh folder for each row, so that files from earlier rows cannot take a name or
        // disturb the count below.
        velmora::test::temp_dir here;
        if (r.existing) write_file(here / r.existing, "old");
        io::file file(to_io(here.path()));
        // Appended as a single component, so the slash in "sub/name" is part of the name and does
        // not separate folders.
        file.path().append(any::string(std::u16string(r.name)));
        EXPECT_EQ(file.create(false), r.renamed) << r.created;
        file.data().write("new", 3);
        file.data().close();
        // The file's own path must follow the change, or later calls would work on a name that was
        // not created.
        EXPECT_EQ(velmora::test::narrow(file.path()), (here / r.created).string());
        EXPECT_EQ(read_file(here / r.created), "new") << r.created;
        if (r.existing) {
            EXPECT_EQ(read_file(here / r.existing), "old");
        }
        EXPECT_FALSE(std::filesystem::exists(here / "sub")) << "wrote outside its own name";
        // In the row that makes "host" beforehand the file is expected to exist, and the check of
        // its old content covers it instead.
        if (!r.existing || std::string_view(r.existing) != "host") {
            EXPECT_FALSE(std::filesystem::exists(here / "host")) << "wrote into another file's stream";
        }
        // Counts the entries in the folder: the new file, plus the earlier one if the row has it.
        // A stray file under any other name would show up here.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(here.path()), std::filesystem::directory_iterator()),
                  r.existing ? 2 : 1)
            << r.created;
    }
}

TEST_F(fork_test, standard_input_opens_and_closes_like_a_file) {
    // Built without a path, as standard input needs none.
    io::file console;
    console.data().open_stdin();
    EXPECT_TRUE(console.data().is_open());
    EXPECT_NO_THROW(console.data().close(true));
    EXPECT_FALSE(console.data().is_open());
}

TEST_F(fork_test, paths_beyond_the_classic_limit_work) {
    io::path p = to_io(dir.path());
    // Each folder name has 101 characters with its digit, short enough for one component. Three of
    // them pass 300 characters together, beyond the 260 of the classic Windows limit, wherever the
    // temporary folder lies.
    const std::u16string long_name(100, u'd');
    for (int i = 0; i < 3; ++i) {
        p.append(any::string(long_name + char16_t(u'0' + i)));
        // The path grows by one folder per round, so each parent exists before its child is
        // created.
        EXPECT_FALSE(io::directory(p).create());
    }
    p.append(any::string(u"file.txt"));
    ASSERT_GT(p.text().length(), 300u);
    io::file file(p);
    file.create(false);
    file.data().write("long", 4);
    file.data().close();
    EXPECT_TRUE(file.exists());
    EXPECT_EQ(file.data().size(), 4u);
    file.data().open();
    EXPECT_EQ(read_all(file.data()), "long");
    file.data().close();
    file.data().remove(true);
    EXPECT_FALSE(file.exists());
}

}  // namespace
