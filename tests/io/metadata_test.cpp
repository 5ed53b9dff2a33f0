/*
 * Checks what store_metadata() puts on disk and how the Finder records are read from bytes. The
 * storing tests fill an item's metadata, where a value counts only if its "present" flag is set,
 * call store_metadata() and read the result back with read_disk_state(). The bits it returns are
 * compared with file attributes on Windows and with permission modes elsewhere. The record tests
 * work on byte arrays in memory and check both the decoded fields and the number of bytes
 * consumed.
 */
#include "io/metadata.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "disk_state.h"
#include "io/item.h"
#include "io_support.h"
#include "stream/array_stream.h"
#include "support/temp_dir.h"

namespace {

using velmora::test::read_disk_state;
using velmora::test::to_io;
using velmora::test::write_file;

// A fresh item_metadata holds this same value in its modified field.
constexpr io::file_time epoch = 116444736000000000ull;
// File times count in steps of 100 nanoseconds, ten million to the second.
constexpr io::file_time second = 10000000;

TEST(store_metadata, puts_time_and_attributes_on_files) {
    struct row {
        bool attributes_present;
        std::uint32_t attributes;
        std::uint32_t windows_attributes;
        std::uint64_t modified;
    };
    // 0x21 loses its read-only bit 0x01 and leaves 0x20. The third row has no attributes and
    // expects the plain 0x20, and its time carries a fraction of 0.56789 seconds that must
    // survive. The last time lies one hour before the epoch, so earlier times must not be cut off
    // or wrap.
    const row rows[] = {
        {true, 0x21, 0x20, epoch},                   // read-only is dropped
        {true, 0x06, 0x06, epoch + 86400 * second},  // hidden and system kept
        {false, 0, 0x20, epoch + 1234 * second + 5678900},
        {true, 0x20, 0x20, epoch - 3600 * second},
    };
    for (const row& r : rows) {
        velmora::test::temp_dir dir;
        write_file(dir / "f", "data");
        // Starting from a read-only file shows that storing works on one and clears the mark, even
        // in the row without attributes.
        velmora::test::make_read_only(dir / "f");
        io::file file(to_io(dir / "f"));
        file.metadata.modified_present = true;
        file.metadata.modified = r.modified;
        file.metadata.attributes_present = r.attributes_present;
        file.metadata.attributes = r.attributes;
        file.store_metadata();
        velmora::test::disk_state s = read_disk_state(dir / "f");
        EXPECT_EQ(s.modified, r.modified) << r.attributes;
#ifdef _WIN32
        // Wine reports the archive bit on every file, so only its presence
        // is checked.
        EXPECT_EQ(s.bits & ~0x20u, r.windows_attributes & ~0x20u) << r.attributes;
        if (r.windows_attributes & 0x20) {
            EXPECT_TRUE(s.bits & 0x20);
        }
#else
        EXPECT_EQ(s.bits, 0644u) << "made writable by its owner, nothing else";
#endif
        // A file still marked read-only would refuse this write.
        write_file(dir / "f", "writable");
    }
}

// The metadata still holds its default time, but modified_present is false, so that default must
// not reach the disk.
TEST(store_metadata, without_a_time_leaves_the_time_of_writing) {
    velmora::test::temp_dir dir;
    write_file(dir / "f", "");
    const std::uint64_t before = read_disk_state(dir / "f").modified;
    io::file file(to_io(dir / "f"));
    file.store_metadata();
    velmora::test::disk_state s = read_disk_state(dir / "f");
    EXPECT_EQ(s.modified, before);
#ifdef _WIN32
    EXPECT_EQ(s.bits, 0x20u);
#endif
}

// Folders take the same route as files. Of 0x13 the folder bit 0x10 and the hidden bit 0x02
// remain, which gives 0x12.
TEST(store_metadata, folders_get_their_time_too) {
    velmora::test::temp_dir dir;
    io::directory folder(to_io(dir / "d"));
    folder.create();
    folder.metadata.modified_present = true;
    folder.metadata.modified = epoch + 42 * second;
    folder.metadata.attributes_present = true;
    folder.metadata.attributes = 0x13;  // folder, hidden, read-only
    folder.store_metadata();
    velmora::test::disk_state s = read_disk_state(dir / "d");
    EXPECT_EQ(s.modified, epoch + 42 * second);
    EXPECT_TRUE(folder.is_directory());
#ifdef _WIN32
    EXPECT_EQ(s.bits & 0x13u, 0x12u);
#else
    // Only the owner's bits are compared, since those for group and others depend on the process's
    // umask.
    EXPECT_EQ(s.bits & 0700u, 0700u);
#endif
}

// Storing must not create the file as a side effect, and a missing item is not an error.
TEST(store_metadata, of_a_missing_item_does_nothing) {
    velmora::test::temp_dir dir;
    io::file file(to_io(dir / "none"));
    file.metadata.modified_present = true;
    EXPECT_NO_THROW(file.store_metadata());
    EXPECT_FALSE(file.exists());
}

#ifndef _WIN32
TEST(store_metadata, applies_permissions_without_special_bits) {
    struct row {
        bool folder;
        std::uint32_t permissions;
        std::uint32_t mode;
    };
    // The set-user, set-group and sticky bits are cut off, and the owner always keeps write
    // access: 0444 becomes 0644, and 01500 on a folder becomes 0700.
    const row rows[] = {
        {false, 04755, 0755},
        {false, 0444, 0644},
        {false, 02640, 0640},
        {true, 01500, 0700},
        {true, 0755, 0755},
    };
    for (const row& r : rows) {
        velmora::test::temp_dir dir;
        io::file file(to_io(dir / "e"));
        io::directory folder(to_io(dir / "e"));
        // The cast gives both branches a common type. File and folder share no other, and the
        // reference binds to the chosen object itself instead of a copy.
        io::item& item = r.folder ? static_cast<io::item&>(folder) : file;
        item.create(false);
        file.data().close();
        item.metadata.permissions_present = true;
        item.metadata.permissions = r.permissions;
        item.store_metadata();
        EXPECT_EQ(read_disk_state(dir / "e").bits, r.mode) << std::oct << r.permissions;
    }
}
#endif

// The Finder records as the archive stores them: big-endian, with bytes
// that are not kept.
TEST(finder_records, read_their_stored_layouts) {
    // The 0xEE bytes mark the places that are skipped: two at the end of the first record and
    // eight at the start of the second. If a reader failed to step over them, they would show up
    // in the fields behind them.
    const std::uint8_t bytes[] = {
        'T', 'E', 'X', 'T', 't', 't', 'x', 't', 0x01, 0x02, 0x00, 0x10, 0x00, 0x20, 0xEE, 0xEE,  // FInfo
        0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0x05, 0x81, 0x00, 0x07, 0x12, 0x34, 0x56, 0x78,  // FXInfo
    };
    stream::array_input in(bytes, sizeof bytes);
    io::mac::file_info info;
    io::mac::file_extended_info extended;
    // Both records come from one stream, so the first must consume all its 16 bytes, skipped ones
    // included, for the second to start at the right place.
    EXPECT_EQ(info.read(in, true), 16u);
    EXPECT_EQ(extended.read(in, true), 16u);
    EXPECT_EQ(info.type.code, 0x54455854u);
    EXPECT_EQ(info.creator.code, 0x74747874u);
    EXPECT_EQ(info.flags, 0x0102);
    // The vertical coordinate is stored before the horizontal one.
    EXPECT_EQ(info.location.v, 0x10);
    EXPECT_EQ(info.location.h, 0x20);
    EXPECT_EQ(extended.script_and_flags, 0x0581);
    EXPECT_EQ(extended.comment, 7);
    EXPECT_EQ(extended.put_away, 0x12345678u);
    EXPECT_EQ(in.position(), 32u);

    const std::uint8_t folder_bytes[] = {
        0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x40, 0x00, 0x00, 0x05, 0x00, 0x06, 0xEE, 0xEE,  // DInfo
        0x00, 0x07, 0x00, 0x08, 0xEE, 0xEE, 0xEE, 0xEE, 0x00, 0x09, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x0B,  // DXInfo
    };
    stream::array_input folder_in(folder_bytes, sizeof folder_bytes);
    io::mac::folder_info dinfo;
    io::mac::folder_extended_info dxinfo;
    EXPECT_EQ(dinfo.read(folder_in, true), 16u);
    EXPECT_EQ(dxinfo.read(folder_in, true), 16u);
    // The window's sides are stored in the order top, left, bottom, right, two bytes each.
    EXPECT_EQ((std::vector<int>{dinfo.window.top, dinfo.window.left, dinfo.window.bottom, dinfo.window.right}),
              (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(dinfo.flags, 0x4000);
    EXPECT_EQ(dinfo.location.v, 5);
    EXPECT_EQ(dinfo.location.h, 6);
    EXPECT_EQ(dxinfo.scroll.v, 7);
    EXPECT_EQ(dxinfo.scroll.h, 8);
    EXPECT_EQ(dxinfo.script_and_flags, 9);
    EXPECT_EQ(dxinfo.comment, 10);
    EXPECT_EQ(dxinfo.put_away, 11u);
    EXPECT_EQ(folder_in.position(), 32u);
}

TEST(finder_records, defaults_and_sizes) {
    io::item_metadata m;
    EXPECT_EQ(m.file_info.type.code, 0x3F3F3F3Fu);
    EXPECT_EQ(m.file_info.creator.code, 0x3F3F3F3Fu);
    EXPECT_EQ(m.modified, epoch);
    EXPECT_FALSE(m.modified_present || m.attributes_present || m.file_finder_info_present ||
                 m.folder_finder_info_present || m.permissions_present);
    // The sizes are those of the stored form, skipped bytes included: for a file 4 + 4 + 2 + 4 + 2
    // = 16.
    const std::uint32_t sizes[] = {m.file_info.type.size(), m.file_info.location.size(), m.folder_info.window.size(),
                                   m.file_info.size(), m.file_extended_info.size(), m.folder_info.size(),
                                   m.folder_extended_info.size()};
    EXPECT_EQ((std::vector<std::uint32_t>(std::begin(sizes), std::end(sizes))),
              (std::vector<std::uint32_t>{4, 4, 8, 16, 16, 16, 16}));
    const io::mac::record* records[] = {&m.file_info.type, &m.file_info.location, &m.folder_info.window,
                                        &m.file_info, &m.file_extended_info, &m.folder_info,
                                        &m.folder_extended_info};
    for (const io::mac::record* r : records) EXPECT_TRUE(r->valid());
}

TEST(finder_records, a_short_code_is_an_error_only_when_strict) {
    const std::uint8_t three[] = {'A', 'B', 'C'};
    stream::array_input strict_in(three, sizeof three);
    io::mac::os_type strict_code;
    velmora::test::expect_io_error([&] { strict_code.read(strict_in, true); }, "io::mac::os_type",
                                   "stream is too short", 0);

    stream::array_input lenient_in(three, sizeof three);
    io::mac::os_type lenient;
    // The lenient read reports the full four bytes although the stream held three, and the missing
    // one becomes 0xFF in the code.
    EXPECT_EQ(lenient.read(lenient_in, false), 4u);
    EXPECT_EQ(lenient.code, 0x414243FFu);

    io::mac::file_info info;
    stream::array_input info_in(three, sizeof three);
    // Leniency does not reach the nested code: file_info reads its type strictly, so the error
    // names io::mac::os_type.
    velmora::test::expect_io_error([&] { info.read(info_in, false); }, "io::mac::os_type", "stream is too short", 0);
}

}  // namespace
