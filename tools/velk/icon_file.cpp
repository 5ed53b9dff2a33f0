/*
 * Converts between three forms of an icon: the bytes of an icon file, a list of separate images,
 * and the group directory that names images by resource id. read_icon_file checks an entry's
 * bounds before copying its image out. Its result goes to icon_group with one id per image, and
 * read_icon_group parses such a directory back into entries. No state is kept between calls, and
 * input that fails a check raises bad_image.
 */
#include "icon_file.h"

#include <algorithm>
#include <string>

#include "pe_bytes.h"

namespace velk::pe {
namespace {

constexpr std::size_t header_size = 6;
constexpr std::size_t file_entry_size = 16;
// Two bytes shorter than a file entry: the 4-byte offset at the end gives way to a 2-byte resource
// id, 16 - 4 + 2 = 14.
constexpr std::size_t group_entry_size = 14;

// An icon's image is a PNG file or a bitmap info header (the classic one
// or one of its two longer forms).
bool known_image(std::span<const std::uint8_t> d) {
    static const std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (d.size() >= sizeof png && std::equal(std::begin(png), std::end(png), d.begin())) return true;
    // 40 bytes is the shortest header accepted below, so this also keeps get32 within the data.
    if (d.size() < 40) return false;
    const std::uint32_t header = get32(d, 0);
    return header == 40 || header == 108 || header == 124;
}

}  // namespace

std::vector<icon_image> read_icon_file(std::span<const std::uint8_t> bytes) {
    // The size test must come first, as get16 reads up to byte 5. Type 2 passes here so that a
    // cursor file gets its own message below.
    if (bytes.size() < header_size || get16(bytes, 0) != 0 || (get16(bytes, 2) != 1 && get16(bytes, 2) != 2))
        throw bad_image("not an icon file");
    if (get16(bytes, 2) == 2) throw bad_image("a cursor file, not an icon file");
    const std::size_t count = get16(bytes, 4);
    if (count == 0) throw bad_image("the icon file holds no image");
    // Only whole entries count: 37 bytes with a count of 2 give (37 - 6) / 16 = 1, which is too
    // few.
    if ((bytes.size() - header_size) / file_entry_size < count) throw bad_image("the icon file is cut short");
    std::vector<icon_image> images;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t e = header_size + i * file_entry_size;
        const std::string which = "image " + std::to_string(i + 1) + " of " + std::to_string(count);
        icon_image image;
        image.width = bytes[e];
        image.height = bytes[e + 1];
        image.colors = bytes[e + 2];
        image.planes = get16(bytes, e + 4);
        image.bit_count = get16(bytes, e + 6);
        const std::uint32_t size = get32(bytes, e + 8), offset = get32(bytes, e + 12);
        // The offset is compared before it is subtracted, or the unsigned difference could wrap.
        // In a file of 100 bytes, offset 90 with size 20 fails because only 10 bytes remain.
        if (size == 0 || offset > bytes.size() || bytes.size() - offset < size)
            throw bad_image(which + " lies outside the icon file");
        if (offset < header_size + count * file_entry_size) throw bad_image(which + " overlaps the icon file's directory");
        image.data.assign(bytes.begin() + offset, bytes.begin() + offset + size);
        if (!known_image(image.data)) throw bad_image(which + " is neither a bitmap nor a PNG image");
        images.push_back(std::move(image));
    }
    return images;
}

std::vector<std::uint8_t> icon_group(const std::vector<icon_image>& images, const std::vector<std::uint16_t>& ids) {
    std::vector<std::uint8_t> out;
    put16(out, 0);
    put16(out, 1);
    put16(out, static_cast<std::uint32_t>(images.size()));
    for (std::size_t i = 0; i < images.size(); ++i) {
        const icon_image& m = images[i];
        out.push_back(m.width);
        out.push_back(m.height);
        out.push_back(m.colors);
        // Reserved byte; it puts planes at offset 4 of the entry, where read_icon_group looks for
        // it.
        out.push_back(0);
        put16(out, m.planes);
        put16(out, m.bit_count);
        put32(out, static_cast<std::uint32_t>(m.data.size()));
        // at() throws std::out_of_range when there are fewer ids than images.
        put16(out, ids.at(i));
    }
    return out;
}

std::vector<icon_group_entry> read_icon_group(std::span<const std::uint8_t> bytes) {
    // Unlike read_icon_file, a count of 0 is accepted and gives an empty list.
    if (bytes.size() < header_size || get16(bytes, 0) != 0 || get16(bytes, 2) != 1) throw bad_image("not an icon group");
    const std::size_t count = get16(bytes, 4);
    if ((bytes.size() - header_size) / group_entry_size < count) throw bad_image("the icon group is cut short");
    std::vector<icon_group_entry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t e = header_size + i * group_entry_size;
        entries.push_back({bytes[e], bytes[e + 1], bytes[e + 2], get16(bytes, e + 4), get16(bytes, e + 6),
                           get32(bytes, e + 8), get16(bytes, e + 12)});
    }
    return entries;
}

}  // namespace velk::pe
