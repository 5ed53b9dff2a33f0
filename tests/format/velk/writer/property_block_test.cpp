// Property blocks as the writer encodes them, read back by the reader's
// item_properties: every tag, unknown tags and the alignment between blocks.
#include <gtest/gtest.h>

#include <vector>

#include "any/string.h"
#include "format/velk/item_properties.h"
#include "format/velk/writer/property_block.h"
#include "stream/array_stream.h"
#include "stream/binary_input.h"

namespace format::velk {
namespace {

// Encodes three property blocks back to back with catalog_bytes and reads them in order through
// one binary_input, so each read starts where the one before it stopped. The helper fills a finder
// record with consecutive byte values, which lets an expected number show which offsets it came
// from: starting at 0x10, flags 0x1819 are bytes 8 and 9, and put_away 0x2C2D2E2F is bytes 28 to
// 31, highest byte first. The full block comes first, then one with a single property, then an
// empty one that has to end exactly at the end of the data.
property_block::finder_record record(std::uint8_t first) {
    property_block::finder_record r{};
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(first + i);
    return r;
}

TEST(property_block, every_tag_reads_back) {
    // Unknown tags stand at the start and among the later properties, one positive with data and
    // one negative without, so that stepping over them is tried in different positions.
    const std::vector<std::uint8_t> bytes = catalog_bytes({
        property_block()
            .unknown(40, "skip me")
            .name("first name")
            .modified(0x0123456789ABCDEFull)
            .attributes(0x80000021u)
            .file_finder_info(record(0x10))
            .folder_finder_info(record(0x40))
            .permissions(0755, 501, 20)
            .flag7(9)
            .second_time(126227808000000000ull)
            .text9("nine")
            .components({"a", "", "c"})
            .text11("eleven")
            .unknown(-7, "")
            .name("second name"),  // a repeated tag keeps the later value
        property_block().permissions(0600),
        property_block(),
    });
    stream::array_input memory(bytes.data(), bytes.size(), 0);
    stream::binary_input bits(&memory);

    item_properties p;
    p.read(bits, true);
    EXPECT_EQ(p.name.wide(), u"second name");
    EXPECT_EQ(p.modified, 0x0123456789ABCDEFull);
    EXPECT_EQ(p.attributes, 0x80000021u);
    EXPECT_TRUE(p.has(property::file_finder_info));
    EXPECT_EQ(p.file_info.type.code, 0x10111213u);
    EXPECT_EQ(p.file_info.creator.code, 0x14151617u);
    EXPECT_EQ(p.file_info.flags, 0x1819u);
    EXPECT_EQ(p.file_extended_info.put_away, 0x2C2D2E2Fu);
    EXPECT_EQ(p.folder_info.flags, 0x4849u);
    EXPECT_EQ(p.folder_extended_info.put_away, 0x5C5D5E5Fu);
    EXPECT_EQ(p.permissions.mode, 0755u);
    EXPECT_EQ(p.permissions.user, 501u);
    EXPECT_EQ(p.permissions.group, 20u);
    EXPECT_TRUE(p.flag7);
    EXPECT_EQ(p.second_time, 126227808000000000ull);
    EXPECT_EQ(p.text9.wide(), u"nine");
    // The empty middle name has to count as a component; dropping it would leave two and move "c"
    // to index 1.
    ASSERT_EQ(p.components.components().size(), 3u);
    EXPECT_EQ(p.components.components()[2].wide(), u"c");
    EXPECT_EQ(p.text11.wide(), u"eleven");

    // Each block ends on a byte boundary, so the next one starts cleanly.
    item_properties q;
    // A fresh object is used so that no value left from the first block can pass for one read
    // here.
    q.read(bits, true);
    EXPECT_TRUE(q.has(property::permissions));
    EXPECT_FALSE(q.has(property::name));
    EXPECT_EQ(q.permissions.mode, 0600u);
    // permissions(0600) was given no user, and that has to read as absent, not as user 0.
    EXPECT_FALSE(q.permissions.user.has_value());

    std::uint64_t before = memory.position();
    item_properties empty;
    empty.read(bits, true);
    EXPECT_EQ(memory.position() - before, 1u);  // tag 0 and the alignment: one byte
    EXPECT_EQ(memory.position(), memory.size());
}

}  // namespace
}  // namespace format::velk
