/*
 * Checks an output that writes into a vector owned by the caller, so the results are read from v
 * itself. A write overwrites from the position onwards and lengthens the vector only past its end.
 * Seeking is limited to the current length, while resize may cut the vector below the position,
 * which then stays where it was until the next write fills the gap.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "stream/exception.h"
#include "stream/random_vector_output.h"
#include "support/bytes.h"

namespace {

using velmora::test::bytes;

TEST(random_vector_output, seeks_up_to_the_length_and_overwrites_there) {
    bytes v{1, 2, 3, 4, 5};
    stream::random::vector_output out(v);
    out.seek(5);  // exactly the length is allowed
    out.put(6);
    out.seek(1);
    std::uint8_t two[] = {9, 9};
    out.write(two, 2);
    EXPECT_EQ(out.position(), 3u);
    EXPECT_EQ(v, (bytes{1, 9, 9, 4, 5, 6}));
    out.seek(4);
    std::uint8_t four[] = {7, 7, 7, 7};
    out.write(four, 4);  // overwrites 2, lengthens by 2
    EXPECT_EQ(v, (bytes{1, 9, 9, 4, 7, 7, 7, 7}));
    EXPECT_EQ(out.size(), 8u);
    try {
        out.seek(9);
        FAIL() << "seek past the end";
    } catch (const stream::exception& e) {
        EXPECT_EQ(e.what(), "cannot seek past the end of the vector");
        EXPECT_EQ(e.where(), "stream::random::vector_output");
    }
    // The refused seek leaves the position at 4 + 4 = 8, where the last write ended.
    EXPECT_EQ(out.position(), 8u);
}

TEST(random_vector_output, resize_cuts_or_appends_zeros_and_keeps_the_position) {
    bytes v{1, 2, 3, 4, 5};
    stream::random::vector_output out(v, 2);
    out.resize(5);
    EXPECT_EQ(v, (bytes{1, 2, 3, 4, 5}));
    out.resize(3);
    EXPECT_EQ(v, (bytes{1, 2, 3}));
    out.resize(6);
    EXPECT_EQ(v, (bytes{1, 2, 3, 0, 0, 0}));
    EXPECT_EQ(out.position(), 2u);
    out.resize(1);
    out.put(8);  // the position stayed at 2: the gap is zero-filled
    EXPECT_EQ(v, (bytes{1, 0, 8}));
}

}  // namespace
