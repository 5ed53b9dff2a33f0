// A Windows executable in memory, for replacing its resources: reads the
// headers and the resource section, and writes the image back with a new
// resource tree, its headers (section table, image size, data directories,
// checksum) kept right. The sections stay stored back to back from the
// first, so the end of the image, where an appended archive begins, is
// still the first section's raw offset plus every section's raw size.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pe_resources.h"

namespace velk::pe {

class image {
public:
    // Raises bad_image when the bytes are no executable this can read: not
    // PE, sections not back to back, no resource section. Bytes after the
    // image (an appended archive) are allowed; set_resources refuses them.
    explicit image(std::span<const std::uint8_t> bytes);

    std::vector<resource> resources() const;
    // Whether the image carries a certificate table (a signature), which
    // any change invalidates.
    bool has_certificate() const;
    // Rebuilds the resource section from `resources` and removes the
    // certificate table; the bytes then end with the image. The section
    // grows in place when the next section's address leaves room or when
    // only the base relocations follow it (they move behind it); else the
    // tree goes into a new last section. Raises bad_image when the image
    // is followed by anything but a certificate, or when the headers have
    // no room for the new section.
    void set_resources(const std::vector<resource>& resources);

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    // Where the image ends: the first section's raw offset plus every
    // section's raw size.
    std::uint32_t end() const { return image_end_; }

private:
    struct section {
        std::size_t header;  // where its header is in the file
        std::uint32_t virtual_size, virtual_address, raw_size, raw_offset;
    };
    void read_headers();
    std::size_t directory(unsigned index) const;  // the entry's file offset
    std::size_t resource_section() const;
    bool only_relocations_follow(std::size_t k) const;
    std::vector<std::uint8_t> rebuilt_in_place(std::size_t k, const std::vector<std::uint8_t>& tree, bool move);
    std::vector<std::uint8_t> appended_section(std::size_t k, const std::vector<resource>& resources);

    std::vector<std::uint8_t> bytes_;
    std::size_t pe_ = 0, optional_ = 0, directories_ = 0;
    std::uint32_t directory_count_ = 0;
    std::vector<section> sections_;
    std::uint32_t image_end_ = 0;
    std::size_t appended_ = 0;  // bytes after the image and its certificate
};

// The image checksum of a PE file whose checksum field is at `field`: the
// 16-bit one's-complement sum of the file, skipping the field, plus the
// file's length.
std::uint32_t checksum(std::span<const std::uint8_t> file, std::size_t field);
// Where the checksum field of a PE file is.
std::size_t checksum_field(std::span<const std::uint8_t> file);

}  // namespace velk::pe
