// What an executable file is: its kind, the machine it runs on, and where
// its image ends, which is where an archive appended to it begins.
//
// The end is taken from the image's headers alone, so that anything
// appended after the archive (a code-signing certificate, say) does not
// move it.
#pragma once

#include <cstdint>
#include <string_view>

#include "io/path.h"

namespace io {
class fork;
}

namespace format::executable {

// Mach-O is known in its big-endian form only (PowerPC machines), for the
// choice of a branch filter; it has no image end here.
enum class kind { none, pe, elf, mach_o };

enum class machine { unknown, x86, x86_64, powerpc, powerpc64 };

struct image {
    executable::kind kind = kind::none;
    executable::machine machine = machine::unknown;
    // The machine number as the headers state it (0 for none).
    std::uint32_t machine_code = 0;
    // The file offset of the first byte after the image.
    //
    // PE: the first section's raw-data offset plus the raw sizes of all
    // sections (in 32-bit arithmetic), the section table being found
    // through the optional header's own size field. ELF: the larger of the
    // ELF header's size, the section header table's end and every program
    // header's file offset plus file size.
    //
    // 0 for a file of no such kind and when the headers lie outside the
    // file; an archive reader then fails on the executable's own bytes.
    std::uint64_t end = 0;
};

// Reads the headers through an open fork, whose position it moves. A PE
// file needs "MZ" and the "PE\0\0" signature, an ELF file its four magic
// bytes. Raises io::exception when a read fails; a file too short for its
// headers is no failure.
image examine(io::fork& open_fork);
// The same from the first bytes of a file: headers beyond them make the
// answer unknown (end 0), as they would at the end of the file.
image examine(std::string_view first_bytes);
// Opens the file for reading (raising io::exception when it cannot be
// opened), examines it and closes it.
image examine(const io::path& file);

}  // namespace format::executable
