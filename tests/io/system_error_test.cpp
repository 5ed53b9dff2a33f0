/*
 * Pins the exceptions raised for failed system calls, both their text and their fields. The first
 * tests feed chosen codes and texts to raise_system_error, or plant a last error for
 * throw_system_error to pick up, so they need no real failure. A later test provokes real failures
 * in a temporary folder and checks the fields of each exception; the last checks how a path's
 * characters reach the message.
 */
#include "io/detail/system_error.h"

#include <gtest/gtest.h>

#include <functional>

#include "io/exception.h"
#include "io/file_system.h"
#include "io/item.h"
#include "io/platform_internal.h"
#include "io_support.h"
#include "support/temp_dir.h"

namespace {

using velmora::test::expect_io_error;
using velmora::test::to_io;

const io::path sample(any::string(u"dir/file.dat"));

TEST(throw_system_error, composes_path_number_and_trimmed_system_text) {
    const std::string path = velmora::test::shown(sample);
    struct row {
        std::uint32_t code;
        const char* system_text;
        std::string expected;
    };
    // Trailing full stops, carriage returns and line feeds go in whatever mix they come: "Odd
    // text..\n.\r" becomes "Odd text". An empty system text still leaves the space after the
    // number, as in "1234 ".
    const row rows[] = {
        {5, "Access is denied.\r\n", "cannot read from \"" + path + "\"; 5 Access is denied"},
        {7, "Odd text..\n.\r", "cannot read from \"" + path + "\"; 7 Odd text"},
        {1234, "", "cannot read from \"" + path + "\"; 1234 "},
        {13, "Permission denied", "cannot read from \"" + path + "\"; 13 Permission denied"},
    };
    for (const row& r : rows)
        expect_io_error([&] { io::raise_system_error(r.code, r.system_text, sample, "cannot read from", "io::fork"); },
                        "io::fork", r.expected, r.code);
}

TEST(throw_system_error, broken_pipe_raises_nothing) {
    EXPECT_NO_THROW(io::raise_system_error(io::platform::broken_pipe, "Broken pipe", sample, "cannot write to", "io::fork"));
    // Here the code comes from the system's last error instead of an argument, and must be
    // swallowed on that way too.
    io::platform::set_last_error(io::platform::broken_pipe);
    EXPECT_NO_THROW(io::throw_system_error(sample, "cannot write to", "io::fork"));
}

TEST(throw_system_error, reads_the_last_system_error) {
    io::platform::set_last_error(velmora::test::file_not_found);
    expect_io_error([] { io::throw_system_error(sample, "cannot open", "io::fork"); }, "io::fork",
                    velmora::test::system_what("cannot open", sample, velmora::test::file_not_found),
                    velmora::test::file_not_found);
}

// The program entry tells people what failed from these fields alone: each
// kind of real failure carries its operation, what it was on and its path
// (a reworded text that loses them fails here).
TEST(throw_system_error, real_failures_carry_their_operation_subject_and_path) {
    velmora::test::temp_dir dir;
    velmora::test::write_file(dir / "there", "x");
    // Each path fails for its own reason: nothing exists at missing, and deeper lacks its parent
    // folder, so even creating it fails. The file at there exists, so that its case gets past
    // open() and fails in write().
    const io::path missing = to_io(dir / "missing"), deeper = to_io(dir / "missing" / "f"),
                   there = to_io(dir / "there");
    struct {
        const char* what;
        std::function<void()> fail;
        io::operation op;
        io::subject of;
        io::path path;
    } cases[] = {
        {"open", [&] { io::file(missing).data().open(); }, io::operation::open, io::subject::file, missing},
        {"create", [&] { io::file(deeper).data().create(false); }, io::operation::create, io::subject::file, deeper},
        {"write",
         [&] {
             io::file f(there);
             f.data().open();
             f.data().write("y", 1);
         },
         io::operation::write, io::subject::file, there},
        {"create a folder", [&] { io::directory(deeper).create(); }, io::operation::create, io::subject::folder,
         deeper},
        {"list", [&] { io::list_directory(missing); }, io::operation::list, io::subject::folder, missing},
        {"measure", [&] { io::file_size(missing); }, io::operation::measure, io::subject::folder, missing},
        {"rename", [&] { io::rename(missing, there); }, io::operation::rename, io::subject::folder, missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.fail();
            // Reached only when the call returned normally; without it, a case that stopped
            // failing would pass unnoticed.
            ADD_FAILURE() << "no failure";
        } catch (const io::exception& e) {
            EXPECT_EQ(e.operation(), c.op) << e.what();
            EXPECT_EQ(e.subject(), c.of) << e.what();
            EXPECT_EQ(e.path(), c.path.text()) << e.what();
            EXPECT_NE(e.code(), 0u) << e.what();
        }
    }
}

// A message is UTF-8 on every system, whatever the system's own code page:
// a name in another script reaches the text as it is, and a byte that was
// not UTF-8 in a system's name is shown, never passed on raw.
TEST(throw_system_error, the_path_in_the_text_is_utf8) {
    // Two lone surrogates end the name: 0xDCFF stands for a raw byte 0xFF and is shown as the text
    // \xff, while 0xD800 becomes the replacement character U+FFFD, EF BF BD in UTF-8. The emoji is
    // a valid character and becomes four bytes.
    const io::path named(any::string(u"dir/Gr\u00fc\u00dfe \u6587\u4ef6 \U0001F600 \xDCFF\xD800.txt"));
    expect_io_error([&] { io::raise_system_error(5, "denied", named, "cannot read from", "io::fork"); }, "io::fork",
                    std::string("cannot read from \"dir") + (io::path::separator == u'/' ? "/" : "\\") +
                        "Gr\xC3\xBC\xC3\x9F" "e \xE6\x96\x87\xE4\xBB\xB6 \xF0\x9F\x98\x80 \\xff\xEF\xBF\xBD.txt\"; 5 denied",
                    5);
}

}  // namespace
