/*
 * Finds where an executable's own image ends by reading numbers from its headers, and gives that
 * file offset as the start of the appended archive. archive_offset tells ELF from PE by the first
 * four bytes and hands one header_reader to elf_end or pe_end. Failure is a sticky flag in that
 * reader: after a bad read the later ones give 0, so the parsers can finish their sums and
 * archive_offset asks good() before it returns the result.
 */
#include "app/image.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <limits>

namespace velmora::self {
namespace {

// Little- or big-endian fixed-width reads at absolute offsets of a file; any
// read outside the file makes the whole answer unknown.
class header_reader {
public:
    explicit header_reader(const std::filesystem::path& path) : in_(path, std::ios::binary) {}

    bool good() const { return ok_ && in_.is_open(); }
    void set_big_endian(bool big) { big_ = big; }

    // width must not exceed 8, the size of the buffer. A read cut short by the end of the file
    // counts as a failure, not as a smaller number.
    std::uint64_t at(std::uint64_t offset, unsigned width) {
        std::array<unsigned char, 8> b{};
        if (!ok_ || offset > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max())) {
            ok_ = false;
            return 0;
        }
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(reinterpret_cast<char*>(b.data()), width);
        if (!in_ || in_.gcount() != static_cast<std::streamsize>(width)) {
            ok_ = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i) {
            // The bytes 12 34 (hex) with width 2 give 0x3412 little-endian and 0x1234 big-endian.
            unsigned shift = big_ ? 8 * (width - 1 - i) : 8 * i;
            v |= static_cast<std::uint64_t>(b[i]) << shift;
        }
        return v;
    }

private:
    std::ifstream in_;
    bool ok_ = true;
    bool big_ = false;
};

constexpr std::uint64_t pe_header_offset_field = 60;
constexpr std::uint64_t section_header_size = 40;

std::uint64_t pe_end(header_reader& r) {
    std::uint64_t pe = r.at(pe_header_offset_field, 4);
    std::uint64_t sections = r.at(pe + 6, 2);
    // Signature (4) and file header (20), then an optional header whose size
    // the file header states: 224 bytes for PE32, 240 for PE32+.
    std::uint64_t table = pe + 24 + r.at(pe + 20, 2);
    std::uint32_t end = static_cast<std::uint32_t>(r.at(table + 20, 4));
    // Adding raw sizes to the first section's raw offset counts on the raw data lying back to
    // back: offset 1024 with sizes 4096 and 512 gives 5632.
    for (std::uint64_t i = 0; i < sections; ++i) {
        end += static_cast<std::uint32_t>(r.at(table + i * section_header_size + 16, 4));
    }
    return end;
}

std::uint64_t elf_end(header_reader& r) {
    // Class and byte order are single bytes, so they read the same before the order is known;
    // set_big_endian must come before the first wider field.
    const std::uint64_t elf_class = r.at(4, 1);  // 1: 32-bit, 2: 64-bit
    const std::uint64_t data = r.at(5, 1);       // 1: little-endian, 2: big-endian
    if (!r.good() || (elf_class != 1 && elf_class != 2) || (data != 1 && data != 2)) return 0;
    r.set_big_endian(data == 2);
    const bool wide = elf_class == 2;
    const unsigned word = wide ? 8 : 4;

    std::uint64_t phoff = r.at(wide ? 32 : 28, word);
    std::uint64_t shoff = r.at(wide ? 40 : 32, word);
    std::uint64_t ehsize = r.at(wide ? 52 : 40, 2);
    std::uint64_t phentsize = r.at(wide ? 54 : 42, 2);
    std::uint64_t phnum = r.at(wide ? 56 : 44, 2);
    std::uint64_t shentsize = r.at(wide ? 58 : 46, 2);
    std::uint64_t shnum = r.at(wide ? 60 : 48, 2);

    std::uint64_t end = ehsize;
    // A shoff of 0 means that there is no section header table. With shoff 10000 and 30 entries of
    // 64 bytes the table ends at 11920.
    if (shoff != 0) end = std::max(end, shoff + shnum * shentsize);
    for (std::uint64_t i = 0; i < phnum; ++i) {
        std::uint64_t ph = phoff + i * phentsize;
        std::uint64_t offset = r.at(ph + (wide ? 8 : 4), word);
        std::uint64_t filesz = r.at(ph + (wide ? 32 : 16), word);
        end = std::max(end, offset + filesz);
    }
    return end;
}

}  // namespace

std::uint64_t image::archive_offset() const {
    header_reader r(path_);
    if (!r.good()) return 0;
    const bool elf = r.at(0, 4) == 0x464C457F;  // "\x7fELF" read little-endian
    if (!r.good()) return 0;
    std::uint64_t end = elf ? elf_end(r) : pe_end(r);
    return r.good() ? end : 0;
}

}  // namespace velmora::self
