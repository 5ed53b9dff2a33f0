// The resources of a Windows executable as a flat table (type, name,
// language, bytes), read from and written to the three-level directory
// tree of its resource section.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace velk::pe {

// An executable or resource layout this code cannot read or change.
struct bad_image : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A type or name: a number, or a text when `text` is not empty.
struct resource_key {
    std::uint16_t id = 0;
    std::u16string text;

    bool operator==(const resource_key&) const = default;
    // The tree's order: texts first (by their upper-case form), then numbers.
    bool before(const resource_key& other) const;
    // Texts compare without regard to ASCII case, as the system looks them up.
    bool same(const resource_key& other) const;
};

// Resource types used here.
inline constexpr std::uint16_t icon_type = 3;
inline constexpr std::uint16_t icon_group_type = 14;
inline constexpr std::uint16_t version_type = 16;
inline constexpr std::uint16_t manifest_type = 24;

struct resource {
    resource_key type;
    resource_key name;
    std::uint16_t language = 0;
    std::uint32_t code_page = 0;
    std::vector<std::uint8_t> data;
};

// Reads the tree of a resource section whose first byte is at `rva`; every
// resource's data must lie inside the section. Raises bad_image.
std::vector<resource> read_resources(std::span<const std::uint8_t> section, std::uint32_t rva);

// The section's bytes for `resources` placed at `rva`, in the tree's
// order (the table's own order does not matter). Two resources with the
// same type, name and language raise bad_image.
std::vector<std::uint8_t> build_resources(const std::vector<resource>& resources, std::uint32_t rva);

}  // namespace velk::pe
