/*
 * Checks how a system error becomes an io exception: the message joins the action, the quoted
 * path, the number and the system's text. One entry point takes code and text from the caller, the
 * other asks the system for its last error.
 */
#include "io/detail/system_error.h"

#include <gtest/gtest.h>

#include "io/exception.h"
#include "io/platform_internal.h"
#include "io_support.h"

namespace {

using velmora::test::expect_io_error;

const io::path sample(any::string(u"dir/file.dat"));

TEST(throw_system_error, composes_path_number_and_trimmed_system_text) {
    const std::string path = velmora::test::narrow(sample);
    struct row {
        std::uint32_t code;
        const char* system_text;
        std::string expected;
    };
    // Dots and line ends are trimmed in any mix, so "Odd text..\n.\r" leaves "Odd text". An empty
    // text still leaves the space after the number.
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
    // The second entry point must ignore a broken pipe as well.
    io::platform::set_last_error(io::platform::broken_pipe);
    EXPECT_NO_THROW(io::throw_system_error(sample, "cannot write to", "io::fork"));
}

TEST(throw_system_error, reads_the_last_system_error) {
    // throw_system_error() is given no code, so the number can only come from here.
    io::platform::set_last_error(velmora::test::file_not_found);
    expect_io_error([] { io::throw_system_error(sample, "cannot open", "io::fork"); }, "io::fork",
                    velmora::test::system_what("cannot open", sample, velmora::test::file_not_found),
                    velmora::test::file_not_found);
}

}  // namespace
