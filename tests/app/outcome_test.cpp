/*
 * Pins how run_guarded turns what a callable throws into an exit code and an optional message. A
 * normal return gives 0, a cancellation 1, a failure of the archive, the passphrase or a file 2,
 * and a limit of the machine or an exception from outside the family 3. The code alone does not
 * tell whether there is a message: 3 occurs with one and without. Most cases go through
 * run_guarded, while the escaping of control characters is checked on error_message directly.
 */
#include "app/outcome.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "algorithm/exception.h"
#include "any/exception.h"
#include "app/evacuation.h"
#include "format/exception.h"
#include "io/exception.h"
#include "stream/exception.h"
#include "un/cancel.h"

namespace velmora::self {
namespace {

TEST(outcome, normal_end_is_success_without_message) {
    outcome o = run_guarded([] {});
    EXPECT_EQ(o.code, 0);
    EXPECT_FALSE(o.message);
}

TEST(outcome, cancellation_is_exit_one_and_silent) {
    // Both an empty and a filled text are tried, because the text of an evacuation must not decide
    // whether a message is shown.
    for (const char* what : {"", "file already exists"}) {
        outcome o = run_guarded([&] { throw evacuation(what); });
        EXPECT_EQ(o.code, 1);
        EXPECT_FALSE(o.message) << what;
    }
    // Ctrl-C noticed by the reader or a codec, with what it left behind.
    un::cancelled c;
    // Even a consequence set on the exception must not turn a cancellation into a message.
    c.set_consequence("Removed 1 incomplete or unchecked file, the first: a");
    outcome o = run_guarded([&] { throw c; });
    EXPECT_EQ(o.code, 1);
    EXPECT_FALSE(o.message);
}

// Names from the archive inside messages never add a line or drive the
// terminal; the line between the failure and its consequence stays.
TEST(outcome, control_characters_in_messages_are_escaped) {
    // The text holds a real carriage return, escape and line feed, and each must come out as a
    // visible backslash sequence. The only true line breaks in the result are those that separate
    // the sentence, the exception line and the consequence.
    io::exception e("cannot write \"a\r\x1b[2Kb\nc\"", "io::fork", 5);
    e.set_consequence("Removed 1 incomplete or unchecked file, the first: x\ny");
    EXPECT_EQ(error_message(e),
              "Could not write the file.\n"
              "io::fork exception: cannot write \"a\\r\\x1b[2Kb\\nc\".\n"
              "Removed 1 incomplete or unchecked file, the first: x\\ny");
}

// Every member of the family is shown as a sentence for people, then where
// + " exception: " + what + ".".
TEST(outcome, family_members_are_shown_with_exit_two) {
    // The sentence depends on more than the type. For io::exception the verb in the text picks
    // read or create, "io::file_system" as the origin makes it a folder instead of a file, and a
    // text without a quoted name gets the general sentence.
    struct {
        std::function<void()> raise;
        const char* shown;
    } cases[] = {
        {[] { throw format::passphrase_exception("bad passphrase", "format::velk::reader_plumbing"); },
         "The passphrase is wrong.\nformat::velk::reader_plumbing exception: bad passphrase."},
        {[] { throw format::crc_exception("CRC mismatch, data is invalid", "format::velk::reader_plumbing"); },
         "The archive is damaged.\nformat::velk::reader_plumbing exception: CRC mismatch, data is invalid."},
        {[] { throw io::exception("cannot read from \"C:\\dir\\file.dat\"; 5 Access is denied", "io::fork", 5); },
         "Could not read the file \"C:\\dir\\file.dat\".\n"
         "io::fork exception: cannot read from \"C:\\dir\\file.dat\"; 5 Access is denied."},
        {[] { throw io::exception("cannot create \"/a/b\"; 2 No such file or directory", "io::fork", 2); },
         "Could not create the file \"/a/b\".\nio::fork exception: cannot create \"/a/b\"; 2 No such file or directory."},
        {[] { throw io::exception("cannot create \"/a\"; 20 Not a directory", "io::file_system", 20); },
         "Could not create the folder \"/a\".\nio::file_system exception: cannot create \"/a\"; 20 Not a directory."},
        {[] { throw io::exception("cannot determine the current directory", "velmora::self::host", 2); },
         "A file could not be read or written.\nvelmora::self::host exception: cannot determine the current directory."},
        {[] { throw un::implemented("you do not know how to read format::velk::rogue_element"); },
         "The archive needs a feature that this program does not have.\n"
         "unimplemented exception: you do not know how to read format::velk::rogue_element."},
        {[] { throw stream::exception("I don't do unread()", "stream::binary_input"); },
         "The archive is damaged.\nstream::binary_input exception: I don't do unread()."},
        {[] { throw any::exception("unexpected character", "any::utf8_coder"); },
         "The archive is damaged.\nany::utf8_coder exception: unexpected character."},
        {[] { throw algorithm::exception("bad compression level", "algorithm::kolvane::decompressor"); },
         "The archive is damaged.\nalgorithm::kolvane::decompressor exception: bad compression level."},
    };
    for (const auto& c : cases) {
        outcome o = run_guarded(c.raise);
        EXPECT_EQ(o.code, 2);
        // Stops the test before the message is dereferenced, which an absent one would not allow.
        ASSERT_TRUE(o.message);
        EXPECT_EQ(*o.message, c.shown);
    }
}

// Unlike the family's messages, this one is the sentence alone, without a second line naming the
// origin.
TEST(outcome, out_of_memory_is_exit_three_with_its_sentence) {
    outcome o = run_guarded([] { throw std::bad_alloc(); });
    EXPECT_EQ(o.code, 3);
    ASSERT_TRUE(o.message);
    EXPECT_EQ(*o.message, "Not enough memory to extract the archive.");
}

// A worker thread the system refuses is the machine's limit, as memory is.
TEST(outcome, a_thread_that_cannot_start_is_exit_three_with_its_sentence) {
    // Thrown as a plain un::exception, so the type alone does not set it apart from the failures
    // that end with 2.
    outcome o = run_guarded([] { throw un::exception("cannot start a worker thread", "un::thread"); });
    EXPECT_EQ(o.code, 3);
    ASSERT_TRUE(o.message);
    EXPECT_EQ(*o.message, "The system could not start a worker thread.\nun::thread exception: cannot start a worker thread.");
}

TEST(outcome, other_standard_library_errors_are_exit_three_and_silent) {
    // The element type is spelled out because each lambda has a type of its own. The thrown 42
    // derives from nothing, so only a catch-all handler can turn it into a code.
    for (auto raise : std::initializer_list<std::function<void()>>{
             [] { throw std::length_error("vector"); },
             [] { throw std::out_of_range("pos"); },
             [] { throw 42; }}) {
        outcome o = run_guarded(raise);
        EXPECT_EQ(o.code, 3);
        EXPECT_FALSE(o.message);
    }
}

TEST(outcome, io_exception_keeps_its_system_code) {
    try {
        throw io::exception("cannot open", "io::fork", 2);
    } catch (const un::exception& e) {
        // Caught through the base class, so this shows that the full object arrives. A cast of a
        // reference throws std::bad_cast on a wrong type, which would fail the test.
        EXPECT_EQ(dynamic_cast<const io::exception&>(e).code(), 2u);
        EXPECT_EQ(e.where(), "io::fork");
    }
}

}  // namespace
}  // namespace velmora::self
