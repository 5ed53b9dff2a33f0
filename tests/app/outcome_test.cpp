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

namespace velmora::self {
namespace {

TEST(outcome, normal_end_is_success_without_message) {
    outcome o = run_guarded([] {});
    EXPECT_EQ(o.code, 0);
    EXPECT_FALSE(o.message);
}

TEST(outcome, cancellation_is_exit_one_and_silent) {
    for (const char* what : {"", "file already exists"}) {
        outcome o = run_guarded([&] { throw evacuation(what); });
        EXPECT_EQ(o.code, 1);
        EXPECT_FALSE(o.message) << what;
    }
}

// Every member of the family is shown as where + " exception: " + what + ".".
TEST(outcome, family_members_are_shown_with_exit_two) {
    struct {
        std::function<void()> raise;
        const char* shown;
    } cases[] = {
        {[] { throw format::passphrase_exception("bad passphrase", "format::velk::reader_plumbing"); },
         "format::velk::reader_plumbing exception: bad passphrase."},
        {[] { throw format::crc_exception("CRC mismatch, data is invalid", "format::velk::reader_plumbing"); },
         "format::velk::reader_plumbing exception: CRC mismatch, data is invalid."},
        {[] { throw io::exception("cannot read from \"C:\\dir\\file.dat\"; 5 Access is denied", "io::fork", 5); },
         "io::fork exception: cannot read from \"C:\\dir\\file.dat\"; 5 Access is denied."},
        {[] { throw un::implemented("you do not know how to read format::velk::rogue_element"); },
         "unimplemented exception: you do not know how to read format::velk::rogue_element."},
        {[] { throw stream::exception("I don't do unread()", "stream::binary_input"); },
         "stream::binary_input exception: I don't do unread()."},
        {[] { throw any::exception("unexpected character", "any::utf8_coder"); },
         "any::utf8_coder exception: unexpected character."},
        {[] { throw algorithm::exception("bad compression level", "algorithm::kolvane::decompressor"); },
         "algorithm::kolvane::decompressor exception: bad compression level."},
    };
    for (const auto& c : cases) {
        outcome o = run_guarded(c.raise);
        EXPECT_EQ(o.code, 2);
        ASSERT_TRUE(o.message);
        EXPECT_EQ(*o.message, c.shown);
    }
}

TEST(outcome, standard_library_errors_are_exit_three_and_silent) {
    for (auto raise : std::initializer_list<std::function<void()>>{
             [] { throw std::bad_alloc(); },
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
        EXPECT_EQ(dynamic_cast<const io::exception&>(e).code(), 2u);
        EXPECT_EQ(e.where(), "io::fork");
    }
}

}  // namespace
}  // namespace velmora::self
