// The properties of one item, as a tagged block inside a catalog's data.
// Each property may be absent; unknown tags are stepped over.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "any/string.h"
#include "format/velk/element_header.h"
#include "io/metadata.h"
#include "io/path.h"

namespace io {
class item;
}

namespace format::velk {

// UTF-8 bytes of the archive as the system's Unicode string.
any::string decode_utf8(const std::uint8_t* bytes, std::size_t count);

// A length-prefixed UTF-8 text.
class string : public readable {
public:
    void read(stream::binary_input& input, bool strict) override;
    any::string value;
};

class item_properties : public readable {
public:
    struct permission_set {
        std::uint32_t mode = default_mode;
        std::optional<std::uint32_t> user;
        std::optional<std::uint32_t> group;
    };

    void read(stream::binary_input& input, bool strict) override;

    bool has(std::int64_t tag) const { return present_[static_cast<std::size_t>(tag - 1)]; }

    // The time, the attributes, the permissions and the Finder
    // information, as the file system stores them.
    io::item_metadata metadata() const;
    // Writes them into the item's metadata and stores it on disk (which
    // never raises).
    void apply_to(io::item& item) const;

    any::string name;
    io::file_time modified = default_time;
    std::uint32_t attributes = 0;
    io::mac::file_info file_info;
    io::mac::file_extended_info file_extended_info;
    io::mac::folder_info folder_info;
    io::mac::folder_extended_info folder_extended_info;
    permission_set permissions;
    bool flag7 = false;
    io::file_time second_time = default_time;
    any::string text9;
    io::path components;
    any::string text11;
    any::string link_target;       // a symbolic link's text
    std::uint64_t hard_link = 0;   // the item id of the file a hard link names again
    std::string owner_name;        // UTF-8, as the system of the packer named them
    std::string group_name;
    std::vector<std::pair<std::string, std::string>> extended;  // extended attributes, by name

private:
    std::array<bool, property::count> present_{};
};

}  // namespace format::velk
