// The forwarding bases and the random-access input.
#include "stream/filter.h"

#include <gtest/gtest.h>

#include "probe.h"

namespace {

using velmora::test::bytes;
using velmora::test::probe_output;

TEST(filter_input, given_back_bytes_stay_in_the_filter) {
    auto data = bytes({1, 2, 3, 4, 5});
    stream::array_input source(data.data(), 5);
    stream::filter_input filter(&source);
    // Two gets leave source and filter both at 2. The byte given back is held by the filter
    // itself, so the source stays at 2 while the filter reports 2 - 1 = 1.
    filter.get();
    filter.get();
    filter.unread(std::uint8_t{2});
    EXPECT_EQ(source.position(), 2u);
    EXPECT_EQ(filter.position(), 1u);
    EXPECT_EQ(filter.get(), 2);
    // The pending 2 is used up, so this get goes on to the source, which still stands at its third
    // byte.
    EXPECT_EQ(filter.get(), 3);
    EXPECT_EQ(filter.size(), 5u);
}

TEST(passthrough_input, given_back_bytes_go_to_the_source) {
    auto data = bytes({1, 2, 3, 4, 5});
    stream::array_input source(data.data(), 5);
    stream::passthrough_input filter(&source);
    filter.get();
    filter.get();
    filter.unread(std::uint8_t{2});
    // Here unread moves the source itself from 2 back to 1, so a get made directly on the source
    // returns the 2 again.
    EXPECT_EQ(source.position(), 1u);
    EXPECT_EQ(source.get(), 2);
}

TEST(filter_output, forwards_every_write) {
    probe_output target;
    stream::filter_output filter(&target);
    filter.put(1);
    // The temporary vector lives until the end of the full expression, so its pointer stays valid
    // for the whole write.
    filter.write(bytes({2, 3}).data(), 2);
    filter.write(std::string("\x04"));
    filter.fill(2, 5);
    EXPECT_EQ(target.data, bytes({1, 2, 3, 4, 5, 5}));
    EXPECT_EQ(filter.position(), 6u);
    EXPECT_EQ(filter.size(), 6u);
}

TEST(random_input, skips_and_gives_back_by_seeking) {
    velmora::test::vector_random_input in(velmora::test::counting_bytes(10));
    in.seek(8);
    // From 8 only 10 - 8 = 2 bytes remain, so skip reports 2 instead of the 5 asked for.
    EXPECT_EQ(in.skip(5), 2u);
    EXPECT_EQ(in.position(), 10u);
    const std::uint8_t ignored[] = {0xEE, 0xEE, 0xEE};
    in.unread(ignored, 3);  // the medium is read again, not these bytes
    EXPECT_EQ(in.position(), 7u);
    EXPECT_EQ(in.get(), 7);
    in.unread(std::uint8_t{0xEE});
    EXPECT_EQ(in.get(), 7);
}

}  // namespace
