// One entry of a catalog: the tagged properties of an item, written in the
// order they are added (a tag may repeat; the reader keeps the last). Names
// and texts are given as the system's UTF-8 and stored in the archive's
// form of it, which every reader decodes (see any::utf8_coder).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace stream {
class bit_output;
}

namespace format::velk {

class property_block {
public:
    using finder_record = std::array<std::uint8_t, 32>;  // the two 16-byte Finder records

    property_block& name(std::string utf8);
    property_block& modified(std::uint64_t time);
    property_block& attributes(std::uint32_t bits);
    property_block& file_finder_info(const finder_record& record);
    property_block& folder_finder_info(const finder_record& record);
    property_block& permissions(std::uint32_t mode, std::optional<std::uint32_t> user = {},
                                std::optional<std::uint32_t> group = {});
    property_block& flag7(std::uint64_t value);
    property_block& second_time(std::uint64_t time);
    property_block& text9(std::string utf8);
    property_block& components(std::vector<std::string> utf8_names);
    property_block& text11(std::string utf8);
    // A symbolic link's text; the item id of the file a hard link names
    // again; the owner's and the group's names. Readers that know only the
    // first eleven tags step over these.
    property_block& link_target(std::string utf8);
    property_block& hard_link(std::uint64_t file_id);
    property_block& owner_name(std::string utf8);
    property_block& group_name(std::string utf8);
    property_block& extended_attributes(const std::vector<std::pair<std::string, std::string>>& attributes);
    // A tag the reader steps over: its bytes travel behind a length.
    property_block& unknown(std::int64_t tag, std::string bytes);

    // The tags, the closing tag 0 and the alignment; starts on a byte
    // boundary and ends on one.
    void write(stream::bit_output& bits) const;
    // The same, as bytes.
    std::vector<std::uint8_t> bytes() const;

    bool empty() const { return fields_.empty(); }

private:
    property_block& add(std::int64_t tag, std::function<void(stream::bit_output&)> body);

    std::vector<std::function<void(stream::bit_output&)>> fields_;
};

// Catalog data: the blocks one after the other.
std::vector<std::uint8_t> catalog_bytes(const std::vector<property_block>& entries);

}  // namespace format::velk
