/*
 * Builds PE, ELF and Mach-O images byte by byte and checks what `examine` reports for them: the
 * kind, the machine and the offset where the image ends, which is where an appended archive would
 * start. `pe` and `elf` lay out headers in a `bytes` buffer and return it as a string.
 * `examine_bytes` then examines that string both through a temporary file and in memory, and
 * `offset_of` keeps only the end. The last test examines real executables on disk instead.
 */
#include "format/executable/image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "any/string.h"
#include "io/exception.h"
#include "io/path.h"
#include "support/temp_dir.h"

namespace format::executable {
namespace {

using velmora::test::temp_dir;
using velmora::test::write_file;

// Little- and big-endian fields written into a byte image.
struct bytes {
    std::string b;
    // Read by every `put`, so it has to be set before the first field is written.
    bool big = false;

    explicit bytes(std::size_t size) : b(size, '\0') {}
    void put(std::size_t at, std::uint64_t v, unsigned width) {
        // A field past the end grows the buffer with zeros, so the size given to the constructor
        // is only a minimum. Plain indexing into `b` does not grow it.
        if (b.size() < at + width) b.resize(at + width, '\0');
        for (unsigned i = 0; i < width; ++i) {
            // The PE signature 0x00004550 with width 4 is written little-endian as 50 45 00 00; a
            // big-endian 20 with width 2 becomes 00 14.
            unsigned shift = big ? 8 * (width - 1 - i) : 8 * i;
            b[at + i] = static_cast<char>((v >> shift) & 0xFF);
        }
    }
};

// A PE image: MZ header pointing at a PE header at 0x80, an optional header of
// `optional_size` bytes and one section header per raw (offset, size).
std::string pe(std::uint16_t optional_size, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sections,
               std::size_t file_size) {
    bytes f(file_size);
    f.b[0] = 'M';
    f.b[1] = 'Z';
    const std::size_t pe = 0x80;
    f.put(60, pe, 4);
    f.put(pe, 0x00004550, 4);  // "PE\0\0"
    // The machine follows from the optional header's size: 240 bytes gives an x86-64 image, any
    // other size an x86 one.
    f.put(pe + 4, optional_size == 240 ? 0x8664 : 0x14C, 2);
    f.put(pe + 6, sections.size(), 2);
    f.put(pe + 20, optional_size, 2);
    // Fill the optional header with values that would mislead a reader that
    // took it to be 224 bytes long.
    for (std::size_t i = 0; i < optional_size; i += 4) f.put(pe + 24 + i, 0x7F7F7F7F, 4);
    // The signature and the file header take 24 bytes, so with a 240-byte optional header the
    // table starts at 0x80 + 24 + 240 = 0x188.
    std::size_t table = pe + 24 + optional_size;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // The pairs are (offset, size), but a section header holds the raw size first, at 16, and
        // the raw offset after it, at 20.
        f.put(table + 40 * i + 16, sections[i].second, 4);
        f.put(table + 40 * i + 20, sections[i].first, 4);
    }
    f.b.resize(std::max(file_size, f.b.size()));
    return f.b;
}

io::path io_path(const std::filesystem::path& p) { return io::path(any::string(p.u16string())); }

// The headers read from a file, and the same from its bytes in memory (as
// a pipe's first bytes are examined), which must say the same.
image examine_bytes(const std::string& file_bytes) {
    temp_dir dir;
    write_file(dir / "image", file_bytes);
    const image from_file = examine(io_path(dir / "image"));
    const image from_memory = examine(std::string_view(file_bytes));
    // These are expectations and not assertions, so a mismatch in one field still lets the others
    // be compared and a result be returned.
    EXPECT_EQ(from_memory.kind, from_file.kind);
    EXPECT_EQ(from_memory.machine_code, from_file.machine_code);
    EXPECT_EQ(from_memory.end, from_file.end);
    // The callers check the file's result; the comparisons above extend their checks of kind, code
    // and end to the in-memory reading.
    return from_file;
}

std::uint64_t offset_of(const std::string& file_bytes) { return examine_bytes(file_bytes).end; }

TEST(image, pe_archive_starts_after_the_sections_raw_data) {
    // Each section starts where the one before it ends, and the last gives 0x29600 + 0x1000 =
    // 0x2A600.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> four = {
        {0x400, 0x21600}, {0x21A00, 0x7400}, {0x28E00, 0x800}, {0x29600, 0x1000}};
    struct {
        const char* name;
        std::uint16_t optional_size;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sections;
        std::uint64_t expected;
    } cases[] = {
        {"PE32, four sections", 224, four, 0x2A600},
        // The section table follows the optional header, whatever its size.
        {"PE32+, four sections", 240, four, 0x2A600},
        {"no sections: the first header's raw offset", 240, {}, 0},
        {"a section without raw data", 240, {{0x400, 0x200}, {0, 0}}, 0x600},
    };
    for (const auto& c : cases) {
        // The file is 0x2A600 bytes long in every case, so where 0x600 is expected the answer
        // cannot come from the file's size.
        std::string f = pe(c.optional_size, c.sections, 0x2A600);
        if (c.sections.empty()) {
            // The would-be first header's raw-data offset field.
            bytes b(0);
            b.b = f;
            // With no sections this field lies at 0x80 + 24 + 240 + 20 = 0x19C. The case is
            // checked against the 0x1234 written here, and its `expected` is not used.
            b.put(0x80 + 24 + c.optional_size + 20, 0x1234, 4);
            f = b.b;
            EXPECT_EQ(offset_of(f), 0x1234u) << c.name;
            continue;
        }
        // The end must stay the same when data follows the image, since it is found from the
        // headers.
        EXPECT_EQ(offset_of(f), c.expected) << c.name;
        EXPECT_EQ(offset_of(f + "appended archive"), c.expected) << c.name;
    }
}

// An ELF image with program headers (offset, size) and a section header
// table at `shoff`.
std::string elf(bool wide, bool big, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& segments,
                std::uint64_t shoff, std::uint16_t shnum, std::size_t file_size) {
    bytes f(file_size);
    f.big = big;
    f.b[0] = 0x7F;
    f.b[1] = 'E';
    f.b[2] = 'L';
    f.b[3] = 'F';
    f.b[4] = wide ? 2 : 1;
    f.b[5] = big ? 2 : 1;
    const unsigned word = wide ? 8 : 4;
    const std::uint64_t ehsize = wide ? 64 : 52;
    const std::uint64_t phentsize = wide ? 56 : 32;
    const std::uint64_t shentsize = wide ? 64 : 40;
    // Offsets and sizes are 8 bytes wide in the 64-bit format and 4 in the 32-bit one, which also
    // moves the fields after them.
    f.put(wide ? 32 : 28, ehsize, word);  // program headers right after the ELF header
    f.put(wide ? 40 : 32, shoff, word);
    f.put(wide ? 52 : 40, ehsize, 2);
    f.put(wide ? 54 : 42, phentsize, 2);
    f.put(wide ? 56 : 44, segments.size(), 2);
    f.put(wide ? 58 : 46, shentsize, 2);
    f.put(wide ? 60 : 48, shnum, 2);
    // Only the program headers are written; the section table exists just as an offset and a
    // count. One 64-bit segment ends its size field at 64 + 32 + 8 = 104, so a smaller `file_size`
    // is exceeded.
    for (std::size_t i = 0; i < segments.size(); ++i) {
        std::size_t ph = ehsize + phentsize * i;
        f.put(ph + (wide ? 8 : 4), segments[i].first, word);
        f.put(ph + (wide ? 32 : 16), segments[i].second, word);
    }
    f.b.resize(std::max(file_size, f.b.size()));
    return f.b;
}

// The end is the larger of the section table's end and the furthest segment's end. In the 32-bit
// big-endian case the table ends at 0x800 + 3 * 40 = 0x878, so the segment ending at 0x900 + 0x80
// = 0x980 decides.
TEST(image, elf_archive_starts_at_the_end_of_the_image) {
    struct {
        const char* name;
        bool wide, big;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> segments;
        std::uint64_t shoff;
        std::uint16_t shnum;
        std::uint64_t expected;
    } cases[] = {
        {"64-bit, section table last", true, false, {{0, 0x1000}, {0x1000, 0x800}}, 0x2000, 10, 0x2000 + 10 * 64},
        {"64-bit, a segment beyond the section table", true, false, {{0, 0x1000}, {0x3000, 0x100}}, 0x2000, 2,
         0x3100},
        {"64-bit, no section table", true, false, {{0, 0x1000}, {0x1000, 0x234}}, 0, 0, 0x1234},
        {"32-bit little-endian", false, false, {{0, 0x900}}, 0x1000, 4, 0x1000 + 4 * 40},
        {"32-bit big-endian", false, true, {{0, 0x900}, {0x900, 0x80}}, 0x800, 3, 0x980},
        {"64-bit big-endian", true, true, {{0, 0x100}}, 0x400, 5, 0x400 + 5 * 64},
    };
    for (const auto& c : cases) {
        std::string f = elf(c.wide, c.big, c.segments, c.shoff, c.shnum, c.expected);
        EXPECT_EQ(offset_of(f), c.expected) << c.name;
        EXPECT_EQ(offset_of(f + "appended archive"), c.expected) << c.name;
    }
}

TEST(image, kind_and_machine_come_from_the_headers) {
    std::string elf_ppc = elf(false, true, {{0, 0x100}}, 0, 0, 0x100);
    // `elf` leaves the machine number at offset 18 zero, so it is patched in here in the image's
    // own byte order: high byte first for this one, low byte first for the little-endian ones
    // below.
    elf_ppc[18] = 0;
    elf_ppc[19] = 20;
    std::string elf_x86 = elf(false, false, {{0, 0x100}}, 0, 0, 0x100);
    elf_x86[18] = 3;
    std::string elf_other = elf(true, false, {{0, 0x100}}, 0, 0, 0x100);
    elf_other[18] = 0xB7;  // a machine without a branch filter
    std::string pe_unsigned = pe(224, {{0x400, 0x200}}, 0x600);
    pe_unsigned[0x80] = 'X';  // "MZ" without the "PE\0\0" signature
    // The explicit length keeps the zero bytes, at the first of which a plain C string would end.
    // The machine code is the big-endian word after the magic, 0x01000012.
    std::string mach_ppc64 = std::string("\xFE\xED\xFA\xCF\x01\x00\x00\x12", 8) + std::string(24, '\0');
    // The magic is whole, but only two of the machine code's four bytes are there.
    std::string mach_cut = std::string("\xFE\xED\xFA\xCE\x00\x00", 6);
    struct {
        const char* name;
        std::string bytes;
        executable::kind kind;
        executable::machine machine;
        std::uint32_t code;
    } cases[] = {
        {"PE32 x86", pe(224, {{0x400, 0x200}}, 0x600), kind::pe, machine::x86, 0x14C},
        {"PE32+ x86-64", pe(240, {{0x400, 0x200}}, 0x600), kind::pe, machine::x86_64, 0x8664},
        {"PE signature missing", pe_unsigned, kind::none, machine::unknown, 0},
        {"ELF 64-bit, no machine number", elf(true, false, {{0, 0x100}}, 0, 0, 0x100), kind::elf, machine::unknown, 0},
        {"ELF 32-bit x86", elf_x86, kind::elf, machine::x86, 3},
        {"ELF big-endian PowerPC", elf_ppc, kind::elf, machine::powerpc, 20},
        {"ELF of another machine", elf_other, kind::elf, machine::unknown, 0xB7},
        {"Mach-O PowerPC 64", mach_ppc64, kind::mach_o, machine::powerpc64, 0x01000012},
        {"Mach-O cut short", mach_cut, kind::none, machine::unknown, 0},
        {"plain data", "velk archive data, not a program", kind::none, machine::unknown, 0},
        {"empty file", "", kind::none, machine::unknown, 0},
    };
    for (const auto& c : cases) {
        image found = examine_bytes(c.bytes);
        EXPECT_EQ(found.kind, c.kind) << c.name;
        EXPECT_EQ(found.machine, c.machine) << c.name;
        EXPECT_EQ(found.machine_code, c.code) << c.name;
        if (c.kind == kind::none || c.kind == kind::mach_o) {
            EXPECT_EQ(found.end, 0u) << c.name;
        }
    }
}

TEST(image, headers_beyond_the_first_window_are_read) {
    // The PE header far into the file, past any first read of its start.
    bytes f(0x12000);
    f.b[0] = 'M';
    f.b[1] = 'Z';
    // The four signature bytes run from 0x10FFE to 0x11001, across the boundary at 0x11000.
    const std::size_t at = 0x10FFE;  // straddles a 4 KiB boundary
    f.put(60, at, 4);
    f.put(at, 0x00004550, 4);
    f.put(at + 4, 0x8664, 2);
    f.put(at + 6, 1, 2);
    f.put(at + 20, 240, 2);
    f.put(at + 24 + 240 + 16, 0x100, 4);
    // The section's data ends at 0x11F00 + 0x100 = 0x12000, exactly the size of the file.
    f.put(at + 24 + 240 + 20, 0x11F00, 4);
    image found = examine_bytes(f.b);
    EXPECT_EQ(found.kind, kind::pe);
    EXPECT_EQ(found.end, 0x12000u);
}

TEST(image, a_missing_file_raises_naming_it) {
    temp_dir dir;
    try {
        examine(io_path(dir / "missing"));
        // Reached only when `examine` returns, which would otherwise let the test pass without
        // checking anything.
        ADD_FAILURE() << "no exception";
    } catch (const io::exception& e) {
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
        EXPECT_EQ(e.where(), "io::fork");
    }
}

TEST(image, truncated_files_give_zero) {
    // Cut below at 410 bytes: the section header starts at 392 and its size field at 408, so the
    // cut falls in the middle of that field.
    const std::string whole = pe(240, {{0x400, 0x200}}, 0x600);
    struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"shorter than the PE header offset field", std::string(40, 'M')},
        {"PE header offset beyond the end", [] {
             bytes b(64);
             b.b[0] = 'M';
             b.b[1] = 'Z';
             // The field takes the last four of the 64 bytes, so the buffer does not grow and the
             // offset points past its end.
             b.put(60, 0x10000, 4);
             return b.b;
         }()},
        {"section table cut short", whole.substr(0, 0x80 + 24 + 240 + 18)},
        {"ELF header cut short", elf(true, false, {{0, 0x40}}, 0, 0, 64).substr(0, 40)},
        {"ELF program headers beyond the end", elf(true, false, {{0, 0x40}}, 0, 0, 64).substr(0, 64)},
    };
    for (const auto& c : cases) EXPECT_EQ(offset_of(c.bytes), 0u) << c.name;
}

// Our own executables have nothing appended: the image ends where the file
// ends. (An unstripped PE file carries its symbols after the sections, so
// only the stub, which is stripped, counts there.)
TEST(image, our_own_executables_end_where_their_files_end) {
    std::vector<std::filesystem::path> executables = {VELMORA_SFX_STUB};
#ifndef _WIN32
    // The link resolves to this test program's own path, which adds a real ELF file to the stub.
    executables.push_back(std::filesystem::read_symlink("/proc/self/exe"));
#endif
    for (const auto& p : executables) {
        image found = examine(io_path(p));
        EXPECT_NE(found.kind, kind::none) << p;
        EXPECT_EQ(found.end, std::filesystem::file_size(p)) << p;
    }
}

}  // namespace
}  // namespace format::executable
