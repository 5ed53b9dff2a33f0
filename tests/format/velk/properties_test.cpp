// Property blocks of catalog entries and how they reach the disk.
#include <gtest/gtest.h>

#include "bits.h"
#include "fixtures.h"
#include "format/exception.h"
#include "format/velk/item_properties.h"
#include "io/item.h"
#include "stream/array_stream.h"
#include "stream/binary_input.h"
#include "support/temp_dir.h"

namespace format::velk::test {
namespace {

// Encodes property blocks as bytes, parses them with item_properties::read and checks the fields,
// the set of tags reported by has() and the number of bytes taken. A block built by property_block
// goes through block() into a string, and read_block() lays an array_input and a binary_input over
// that string without owning it, so the string has to live until the read is over. The last test
// carries the parsed result one step further: apply_to() puts it on a real file, and both the
// recorded metadata and the time on disk are compared.
item_properties read_block(const std::string& bytes, std::uint64_t* consumed = nullptr) {
    stream::array_input in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    stream::binary_input bits(&in);
    item_properties p;
    p.read(bits, true);
    if (consumed) *consumed = in.position();
    return p;
}

std::string block(const property_block& b) {
    auto bytes = b.bytes();
    return std::string(bytes.begin(), bytes.end());
}

TEST(item_properties, reads_each_tag_and_steps_over_unknown_ones) {
    std::uint64_t used = 0;
    // With no properties the block is just the closing tag 0, two bits long, and alignment rounds
    // that up to one byte. The fields then keep their defaults.
    item_properties empty = read_block(block(property_block()), &used);
    EXPECT_EQ(used, 1u);
    for (std::int64_t tag = 1; tag <= property::count; ++tag) EXPECT_FALSE(empty.has(tag));
    EXPECT_EQ(empty.modified, default_time);
    EXPECT_EQ(empty.permissions.mode, 0640u);

    // The unknown tag comes first, so a wrong step over its data would spoil all that follows.
    // Name is given twice and the later one has to win, and its UTF-8 bytes C3 A9 have to arrive
    // as the single character U+00E9.
    item_properties p = read_block(block(property_block()
                                             .unknown(12, "xyz")
                                             .name("first")
                                             .modified(42)
                                             .attributes(0x21)
                                             .permissions(0755, 1000, 100)
                                             .flag7(3)
                                             .components({"a", "b"})
                                             .text9("nine")
                                             .name("caf\xC3\xA9")));
    EXPECT_EQ(p.name, any::string(u"caf\u00E9"));
    EXPECT_EQ(p.modified, 42u);
    EXPECT_EQ(p.attributes, 0x21u);
    EXPECT_EQ(p.permissions.mode, 0755u);
    EXPECT_EQ(p.permissions.user, 1000u);
    EXPECT_EQ(p.permissions.group, 100u);
    EXPECT_TRUE(p.flag7);
    EXPECT_EQ(p.components.size(), 2u);
    EXPECT_EQ(p.text9, any::string(u"nine"));
    EXPECT_FALSE(p.has(property::text11));
}

// Sizes are summed in bits. Permissions with only a mode take 6 + 40 + 2 = 48 bits, 6 bytes; a
// user and a group add 8 bytes, giving 14. The time needs 4 + 64 + 2 = 70 bits, and the added 7
// rounds the division up to 9 bytes.
TEST(item_properties, fixed_fields_take_their_widths) {
    struct row {
        property_block block;
        std::uint64_t bytes;  // the whole block: tag, field, closing tag, alignment
    };
    // Tag 6 takes 6 bits, tag 10 seven, tag 2 four, tag 0 two.
    const row rows[] = {
        {property_block().permissions(0644), (6 + 5 * 8 + 2) / 8},
        {property_block().permissions(0644, 1, 2), (6 + 13 * 8 + 2) / 8},
        {property_block().components({}), 2 + 1},  // the count aligns
        {property_block().modified(1), (4 + 64 + 2 + 7) / 8},
    };
    for (const row& r : rows) {
        std::uint64_t used = 0;
        read_block(block(r.block), &used);
        EXPECT_EQ(used, r.bytes);
    }
}

TEST(item_properties, counts_and_lengths_the_data_does_not_back_fail_early) {
    // A name claiming 4 GiB, and a list claiming 2^40 names, in a few bytes.
    const std::string long_name = bit_builder().num(property::name).num(0xFFFFFFFF).align().raw("ab").str();
    // The claimed count has to be met name by name: the error comes from reading a string, so the
    // list fails at its first absent name and not after setting aside room for 2^40 of them.
    const std::string many = bit_builder().num(property::components).num(1ull << 40).align().str();
    for (const std::string& bytes : {long_name, many})
        expect_error<format::exception>([&] { read_block(bytes); }, "format::velk::string",
                                        "input stream is too short");
}

TEST(item_properties, apply_sets_time_attributes_and_only_one_finder_record) {
    velmora::test::temp_dir dir;
    velmora::test::write_file(dir / "f", "x");
    property_block::finder_record record{};
    record[0] = 'T';
    // Times count units of 100 ns, so adding 10000000 moves default_time on by one second. Both
    // finder records are given so that apply_to has to choose by the kind of the item.
    item_properties p = read_block(block(property_block()
                                             .modified(default_time + 10000000)
                                             .attributes(0x20)
                                             .file_finder_info(record)
                                             .folder_finder_info(record)));
    io::file f(to_path(dir / "f"));
    p.apply_to(f);
    EXPECT_TRUE(f.metadata.modified_present);
    EXPECT_EQ(f.metadata.modified, default_time + 10000000);
    EXPECT_TRUE(f.metadata.attributes_present);
    EXPECT_TRUE(f.metadata.file_finder_info_present);
    EXPECT_FALSE(f.metadata.folder_finder_info_present);
    // The first byte of the record is the highest byte of the type code, which is why 'T' shows up
    // after a shift by 24.
    EXPECT_EQ(f.metadata.file_info.type.code >> 24, static_cast<std::uint32_t>('T'));
    const auto written = std::filesystem::last_write_time(dir / "f");
    const auto expected = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1)));
    // default_time stands for the Unix epoch, so the file should read one second past it. Both
    // sides are cut to whole seconds before they are compared.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(written.time_since_epoch()),
              std::chrono::duration_cast<std::chrono::seconds>(expected.time_since_epoch()));
}

}  // namespace
}  // namespace format::velk::test
