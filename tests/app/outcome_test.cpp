#include "app/outcome.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "algorithm/exception.h"
#include "any/exception.h"
#include "app/ending.h"
#include "app/evacuation.h"
#include "app/installer.h"
#include "format/exception.h"
#include "io/exception.h"
#include "io/item.h"
#include "stream/exception.h"
#include "support/temp_dir.h"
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
    io::exception e("cannot write \"a\r\x1b[2Kb\nc\"", "io::fork", 3, io::operation::write, io::subject::file,
                    any::string(u"a\r\x1b[2Kb\nc"));
    e.set_consequence("Removed 1 incomplete or unchecked file, the first: x\ny");
    EXPECT_EQ(error_message(e),
              "Could not write the file \"a\\r\\x1b[2Kb\\nc\".\n"
              "io::fork exception: cannot write \"a\\r\\x1b[2Kb\\nc\".\n"
              "Removed 1 incomplete or unchecked file, the first: x\\ny");
}

// Every member of the family is shown as a sentence for people, then where
// + " exception: " + what + ".".
TEST(outcome, family_members_are_shown_with_exit_two) {
    struct {
        std::function<void()> raise;
        const char* shown;
    } cases[] = {
        {[] { throw format::passphrase_exception("bad passphrase", "format::velk::reader_plumbing"); },
         "The passphrase is wrong.\nformat::velk::reader_plumbing exception: bad passphrase."},
        {[] { throw format::crc_exception("CRC mismatch, data is invalid", "format::velk::reader_plumbing"); },
         "The archive is damaged.\nformat::velk::reader_plumbing exception: CRC mismatch, data is invalid."},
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
        ASSERT_TRUE(o.message);
        EXPECT_EQ(*o.message, c.shown);
    }
}

// The sentence of a file system failure comes from what it carries: the
// operation, what it was on and the path. The texts here hold none of the
// words the sentence uses, and one that does is not read.
TEST(outcome, a_file_system_failure_is_told_from_its_operation_subject_and_path) {
    using op = io::operation;
    using of = io::subject;
    const char* opaque = "(no words to read here)";
    struct {
        io::operation operation;
        io::subject subject;
        any::string path;
        const char* what;
        const char* headline;
    } cases[] = {
        {op::read, of::file, u"C:\\dir\\file.dat", opaque, "Could not read the file \"C:\\dir\\file.dat\"."},
        {op::create, of::file, u"/a/b", opaque, "Could not create the file \"/a/b\"."},
        {op::create, of::folder, u"/a", opaque, "Could not create the folder \"/a\"."},
        {op::write, of::file, u"/a/b", opaque, "Could not write the file \"/a/b\"."},
        {op::open, of::folder, u"/a", opaque, "Could not open the folder \"/a\"."},
        {op::read, of::file, {}, opaque, "Could not read the file."},
        {op::create, of::file, u"/\u6587\u4ef6/Gr\u00fc\u00dfe.txt", opaque,
         "Could not create the file \"/\xE6\x96\x87\xE4\xBB\xB6/Gr\xC3\xBC\xC3\x9F" "e.txt\"."},
        {op::remove, of::file, u"/a/b", opaque, "A file could not be read or written."},
        {op::rename, of::folder, u"/a", opaque, "A file could not be read or written."},
        {op::list, of::folder, u"/a", opaque, "A file could not be read or written."},
        {op::examine, of::folder, u"/a", opaque, "A file could not be read or written."},
        {op::find_name, of::file, u"/a", opaque, "A file could not be read or written."},
        // The words of the old texts, without the operation, say nothing.
        {op::other, of::file, {}, "cannot create \"/a/b\"; 2 No such file or directory",
         "A file could not be read or written."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headline);
        // 3: no system error that has a sentence of its own.
        outcome o = run_guarded([&] { throw io::exception(c.what, "io::fork", 3, c.operation, c.subject, c.path); });
        EXPECT_EQ(o.code, 2);
        ASSERT_TRUE(o.message);
        EXPECT_EQ(*o.message, std::string(c.headline) + "\nio::fork exception: " + c.what + ".");
    }
}

// A real failure of the file system layer gives the same sentence as
// always, now from its data.
TEST(outcome, a_real_failure_names_its_operation_and_file) {
    velmora::test::temp_dir dir;
    const io::path missing(any::string((dir / "missing.dat").u16string()));
    try {
        io::file(missing).data().open();
        ADD_FAILURE() << "opened a missing file";
    } catch (const un::exception& e) {
        EXPECT_EQ(headline(e), "Could not open the file \"" + any::message_text(missing.text()) + "\".");
    }
}

// Each family of archive failures has its sentence, from the family that
// the exception carries (not its class alone, nor its text).
TEST(outcome, an_archive_failure_is_told_from_its_family) {
    const std::string where = "format::velk::reader_plumbing";
    const char* opaque = "(no words to read here)";
    struct {
        std::function<void()> raise;
        const char* headline;
    } cases[] = {
        {[&] { throw format::exception(opaque, where); }, "The archive is damaged."},
        {[&] { throw format::exception(opaque, where, format::failure::unsupported); },
         "The archive was made with a method this program does not know."},
        {[&] { throw format::exception(opaque, where, format::failure::check); }, "The archive is damaged."},
        {[&] { throw format::crc_exception(opaque, where); }, "The archive is damaged."},
        {[&] { throw format::exception(opaque, where, format::failure::passphrase); }, "The passphrase is wrong."},
        {[&] { throw format::passphrase_exception(opaque, where); }, "The passphrase is wrong."},
        {[&] { throw format::doubtful_passphrase_exception(opaque, where); }, "The passphrase is wrong."},
    };
    for (const auto& c : cases) {
        outcome o = run_guarded(c.raise);
        EXPECT_EQ(o.code, 2);
        ASSERT_TRUE(o.message);
        EXPECT_EQ(*o.message, std::string(c.headline) + "\n" + where + " exception: " + opaque + ".");
    }
}

// The system's error number chooses the sentence where people can act on
// it: a full disk, a folder they may not write in, a file another program
// holds. The texts say none of it.
TEST(outcome, a_file_system_failure_is_told_from_its_system_error) {
    using op = io::operation;
    using of = io::subject;
    const char* opaque = "(no words to read here)";
#ifdef _WIN32
    const std::uint32_t full = 112, quota = 39, denied = 5, read_only = 19, in_use = 32, locked = 33, other = 2;
    const std::u16string folder = u"C:\\Games\\Foo", file = u"C:\\Games\\Foo\\a.dat";
    const std::string folder_text = "C:\\Games\\Foo", file_text = "C:\\Games\\Foo\\a.dat";
#else
    const std::uint32_t full = 28, quota = 122, denied = 13, read_only = 30, in_use = 0, locked = 0, other = 2;
    const std::u16string folder = u"/games/foo", file = u"/games/foo/a.dat";
    const std::string folder_text = "/games/foo", file_text = "/games/foo/a.dat";
#endif
    struct {
        io::operation operation;
        io::subject subject;
        std::uint32_t code;
        std::u16string path;
        std::string headline;
    } cases[] = {
        {op::write, of::file, full, file, "The disk is full."},
        {op::create, of::file, full, file, "The disk is full."},
        {op::resize, of::file, quota, {}, "The disk is full."},
        // Making a file or folder: the folder it goes in is the one.
        {op::create, of::file, denied, file, "You cannot write in \"" + folder_text + "\"."},
        {op::create, of::folder, read_only, file, "You cannot write in \"" + folder_text + "\"."},
        {op::rename, of::file, denied, file, "You cannot write in \"" + folder_text + "\"."},
        // Changing a file: the file.
        {op::write, of::file, denied, file, "You cannot write in \"" + file_text + "\"."},
        // Reading what may not be read is not about writing.
        {op::read, of::file, denied, file, "Could not read the file \"" + file_text + "\"."},
        {op::create, of::file, other, file, "Could not create the file \"" + file_text + "\"."},
        {op::create, of::folder, other, folder, "Could not create the folder \"" + folder_text + "\"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headline);
        EXPECT_EQ(headline(io::exception(opaque, "io::fork", c.code, c.operation, c.subject, any::string(c.path))),
                  c.headline);
    }
    if (in_use != 0) {
        for (std::uint32_t code : {in_use, locked})
            EXPECT_EQ(headline(io::exception(opaque, "io::folder", code, op::rename, of::file, any::string(file))),
                      file_text + " is open in another program.");
    }
}

// Sentences of the self-extractor's own: a command that is not there, an
// archive whose elements stop early, files a folder kept out (exit 1, as
// told, not as a failure).
TEST(outcome, the_self_extractors_own_failures_have_their_sentences) {
    const installer::program_not_found missing("setup.sh --fast", any::string(u"setup.sh"), 2);
    EXPECT_EQ(headline(missing), "The program \"setup.sh\" to run after extracting was not found.");
    outcome o = run_guarded([] { throw incomplete_archive(); });
    EXPECT_EQ(o.code, 2);
    ASSERT_TRUE(o.message);
    EXPECT_EQ(*o.message, "The archive is incomplete; the download may have been cut short.\n"
                          "velmora::self::extraction exception: the archive ends before its end element.");
    o = run_guarded([] { throw left_out("a is a folder; the file of that name was not extracted.\nExtracted 2 files to b."); });
    EXPECT_EQ(o.code, 1);
    ASSERT_TRUE(o.message);
    EXPECT_EQ(*o.message, "a is a folder; the file of that name was not extracted.\nExtracted 2 files to b.");
}

TEST(outcome, the_ending_counts_the_files_and_names_the_folder) {
    EXPECT_EQ(ending::summary(41, any::string(u"C:\\Games\\Foo")), "Extracted 41 files to C:\\Games\\Foo.");
    EXPECT_EQ(ending::summary(1, any::string(u"/x")), "Extracted 1 file to /x.");
    EXPECT_EQ(ending::summary(0, any::string(u"/a\nb")), "Extracted 0 files to /a\\nb.");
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
