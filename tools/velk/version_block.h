// The version resource: a tree of keyed nodes whose root carries the fixed
// file information (numeric versions, flags, kind) and whose string tables
// carry the texts that the system shows (product name, company, ...).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velk::pe {

struct version_node {
    std::u16string key;
    bool text = false;               // the value is a zero-terminated UTF-16 text
    std::vector<std::uint8_t> value;  // as stored (a text with its terminator)
    std::vector<version_node> children;
};

// Raises bad_image when the bytes are no version block.
version_node read_version(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> write_version(const version_node& root);

// The texts of the block's string tables (the first table that has it).
std::optional<std::u16string> version_text(const version_node& root, const std::u16string& key);
// Sets `key` in every string table (adding a table for US English,
// Unicode, when the block has none).
void set_version_text(version_node& root, const std::u16string& key, const std::u16string& value);

// The fixed information's numeric versions: four 16-bit parts, most
// significant first.
struct version_number {
    std::uint16_t part[4] = {0, 0, 0, 0};
    bool operator==(const version_number&) const = default;
};
// "1", "1.2", "1.2.3" or "1.2.3.4", each part up to 65535; empty when
// the text is not such a version.
std::optional<version_number> parse_version_number(const std::string& text);
enum class version_field { file, product };
version_number fixed_version(const version_node& root, version_field which);
void set_fixed_version(version_node& root, version_field which, version_number v);

}  // namespace velk::pe
