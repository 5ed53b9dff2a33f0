// Icon files (.ico) and the icon group resource that names their images.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velk::pe {

struct icon_image {
    std::uint8_t width = 0;  // 0 stands for 256
    std::uint8_t height = 0;
    std::uint8_t colors = 0;
    std::uint16_t planes = 0;
    std::uint16_t bit_count = 0;
    std::vector<std::uint8_t> data;  // a bitmap without its file header, or a PNG image
};

// The images of an icon file, in the file's order. Raises bad_image
// saying what is wrong: not an icon file, no images, an image outside the
// file or of no known kind.
std::vector<icon_image> read_icon_file(std::span<const std::uint8_t> bytes);

struct icon_group_entry {
    std::uint8_t width = 0, height = 0, colors = 0;
    std::uint16_t planes = 0, bit_count = 0;
    std::uint32_t size = 0;
    std::uint16_t id = 0;  // the icon resource holding the image
};

// The icon group resource for `images` stored as icon resources with
// `ids` (one each).
std::vector<std::uint8_t> icon_group(const std::vector<icon_image>& images, const std::vector<std::uint16_t>& ids);
// Raises bad_image when the bytes are no icon group.
std::vector<icon_group_entry> read_icon_group(std::span<const std::uint8_t> bytes);

}  // namespace velk::pe
