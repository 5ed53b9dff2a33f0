// The Windows resource editing of velk sfx on any bytes: an executable, a
// resource section (its address in the first four bytes), a version block
// and an icon file are read or refused with bad_image alone; what is read
// is written again and reads back the same, and a rebuilt executable
// reads back with the same resources.
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "icon_file.h"
#include "pe_image.h"
#include "pe_resources.h"
#include "version_block.h"

namespace {

using velmora::fuzz::fail;
using namespace velk::pe;

bool same(const std::vector<resource>& a, const std::vector<resource>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i].type == b[i].type && a[i].name == b[i].name && a[i].language == b[i].language &&
              a[i].code_page == b[i].code_page && a[i].data == b[i].data))
            return false;
    return true;
}

void section(std::span<const std::uint8_t> data) {
    if (data.size() < 4) return;
    const std::uint32_t rva = data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
    std::vector<resource> table;
    try {
        table = read_resources(data.subspan(4), rva);
    } catch (const bad_image&) {
        return;
    }
    std::vector<std::uint8_t> built;
    try {
        built = build_resources(table, rva);
    } catch (const bad_image&) {
        return;  // two entries of one type, name and language, or too large for its address
    }
    // The tree read in its own order, rebuilt in the tree's order: the
    // same resources, and a second rebuild changes nothing.
    const std::vector<resource> again = read_resources(built, rva);
    if (again.size() != table.size()) fail("a rebuilt tree holds another number of resources");
    if (build_resources(again, rva) != built) fail("a tree built twice differs");
    if (!same(read_resources(build_resources(again, rva), rva), again)) fail("a rebuilt tree reads back otherwise");
}

void version(std::span<const std::uint8_t> data) {
    try {
        const std::vector<std::uint8_t> once = write_version(read_version(data));
        if (write_version(read_version(once)) != once) fail("a version block written twice differs");
    } catch (const bad_image&) {
    }
}

void icon(std::span<const std::uint8_t> data) {
    std::vector<icon_image> images;
    try {
        images = read_icon_file(data);
    } catch (const bad_image&) {
        return;
    }
    std::vector<std::uint16_t> ids;
    for (std::size_t i = 0; i < images.size(); ++i) ids.push_back(static_cast<std::uint16_t>(i + 1));
    const std::vector<icon_group_entry> group = read_icon_group(icon_group(images, ids));
    if (group.size() != images.size()) fail("an icon group names another number of images");
    for (std::size_t i = 0; i < group.size(); ++i)
        if (group[i].size != images[i].data.size() || group[i].id != ids[i] || group[i].width != images[i].width)
            fail("an icon group names an image otherwise");
}

// What set_resources writes is an executable that this code reads and
// rebuilds again to the same bytes (a bad_image from it is a finding).
void executable(std::span<const std::uint8_t> data) {
    std::vector<resource> table;
    std::vector<std::uint8_t> once;
    try {
        image i(data);
        table = i.resources();
        i.set_resources(table);
        once = i.bytes();
    } catch (const bad_image&) {
        return;
    }
    image again(once);
    const std::vector<resource> read = again.resources();
    if (read.size() != table.size()) fail("a rebuilt executable holds another number of resources");
    again.set_resources(read);
    if (again.bytes() != once) fail("an executable rebuilt twice differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    section(bytes);
    version(bytes);
    icon(bytes);
    executable(bytes);
    return 0;
}
