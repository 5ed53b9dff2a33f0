#include "any/drive_designator.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(drive_designator, one_letter_and_a_colon) {
    struct row {
        std::u16string_view text;
        bool designator;  // the whole text is one
        bool starts;      // the text starts with one
    };
    const row rows[] = {
        {u"C:", true, true},       {u"z:", true, true},         {u"A:\\x", false, true},
        {u"c:x", false, true},     {u"C:/", false, true},       {u"1:", false, false},
        {u"@:", false, false},     {u"[:", false, false},       {u"`:", false, false},
        {u"{:", false, false},     {u"\u00C4:", false, false},  {u"ab:", false, false},
        {u":", false, false},      {u"C", false, false},        {u"", false, false},
        {u"CC", false, false},     {u"\\\\?\\C:", false, false}, {u" C:", false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.text.begin(), r.text.end()));
        EXPECT_EQ(any::is_drive_designator(r.text), r.designator);
        EXPECT_EQ(any::starts_with_drive_designator(r.text), r.starts);
    }
}

}  // namespace
