// The reading of an executable's headers, over any source of its bytes
// (image.cpp: an open fork; image_bytes.cpp: bytes in memory), so that a
// program links the reading only for the sources it uses.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "format/executable/image.h"

namespace format::executable::detail {

// A source has load(offset, window, capacity): it fills `window` from
// `offset` on and gives how many bytes it stored (fewer only at the end of
// what there is).

// Fixed-width reads at absolute offsets, served from one cached window of
// the file; any read outside the file makes the answer unknown.
template <typename Source>
class header_reader {
public:
    explicit header_reader(Source source) : source_(source) {}

    bool good() const { return ok_; }
    void set_big_endian(bool big) { big_ = big; }

    std::uint64_t at(std::uint64_t offset, unsigned width) {
        if (!ok_ || offset > ~std::uint64_t{0} - width) return fail();
        if (offset < window_start_ || offset + width > window_start_ + window_size_) load(offset);
        if (offset + width > window_start_ + window_size_) return fail();
        std::uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i) {
            unsigned shift = big_ ? 8 * (width - 1 - i) : 8 * i;
            v |= static_cast<std::uint64_t>(window_[offset - window_start_ + i]) << shift;
        }
        return v;
    }

private:
    std::uint64_t fail() {
        ok_ = false;
        return 0;
    }

    void load(std::uint64_t offset) {
        window_start_ = offset;
        window_size_ = source_.load(offset, window_.data(), window_.size());
    }

    Source source_;
    std::array<unsigned char, 4096> window_{};
    std::uint64_t window_start_ = 0;
    std::uint64_t window_size_ = 0;
    bool ok_ = true;
    bool big_ = false;
};

inline constexpr std::uint64_t pe_header_offset_field = 60;
inline constexpr std::uint64_t section_header_size = 40;

template <typename Source>
void read_pe(header_reader<Source>& r, image& result) {
    const std::uint64_t pe = r.at(pe_header_offset_field, 4);
    if (!r.good() || r.at(pe, 4) != 0x00004550 || !r.good()) return;  // "PE\0\0"
    result.kind = kind::pe;
    result.machine_code = static_cast<std::uint32_t>(r.at(pe + 4, 2));
    if (result.machine_code == 0x14C) result.machine = machine::x86;
    if (result.machine_code == 0x8664) result.machine = machine::x86_64;

    std::uint64_t sections = r.at(pe + 6, 2);
    // Signature (4) and file header (20), then an optional header whose size
    // the file header states: 224 bytes for PE32, 240 for PE32+.
    std::uint64_t table = pe + 24 + r.at(pe + 20, 2);
    std::uint32_t end = static_cast<std::uint32_t>(r.at(table + 20, 4));
    for (std::uint64_t i = 0; i < sections; ++i)
        end += static_cast<std::uint32_t>(r.at(table + i * section_header_size + 16, 4));
    if (r.good()) result.end = end;
}

template <typename Source>
void read_elf(header_reader<Source>& r, image& result) {
    const std::uint64_t elf_class = r.at(4, 1);  // 1: 32-bit, 2: 64-bit
    const std::uint64_t data = r.at(5, 1);       // 1: little-endian, 2: big-endian
    if (!r.good() || (elf_class != 1 && elf_class != 2) || (data != 1 && data != 2)) return;
    r.set_big_endian(data == 2);
    result.kind = kind::elf;
    result.machine_code = static_cast<std::uint32_t>(r.at(18, 2));
    switch (result.machine_code) {
    case 3: result.machine = machine::x86; break;
    case 62: result.machine = machine::x86_64; break;
    case 20: result.machine = machine::powerpc; break;
    case 21: result.machine = machine::powerpc64; break;
    default: break;
    }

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
    if (shoff != 0) end = std::max(end, shoff + shnum * shentsize);
    for (std::uint64_t i = 0; i < phnum && r.good(); ++i) {
        std::uint64_t ph = phoff + i * phentsize;
        std::uint64_t offset = r.at(ph + (wide ? 8 : 4), word);
        std::uint64_t filesz = r.at(ph + (wide ? 32 : 16), word);
        end = std::max(end, offset + filesz);
    }
    if (r.good()) result.end = end;
}

template <typename Source>
void read_mach_o(header_reader<Source>& r, image& result) {
    r.set_big_endian(true);
    result.kind = kind::mach_o;
    result.machine_code = static_cast<std::uint32_t>(r.at(4, 4));
    if (!r.good()) {
        result = image{};
        return;
    }
    if (result.machine_code == 18) result.machine = machine::powerpc;
    if (result.machine_code == 0x01000012) result.machine = machine::powerpc64;
}

// The image that the headers read through `source` describe.
template <typename Source>
image examine_headers(Source source) {
    header_reader<Source> r(source);
    image result;
    const std::uint64_t magic = r.at(0, 4);  // read little-endian
    if (!r.good()) return result;
    if (magic == 0x464C457F) {  // "\x7fELF"
        read_elf(r, result);
    } else if (magic == 0xCEFAEDFE || magic == 0xCFFAEDFE) {  // FE ED FA CE / CF
        read_mach_o(r, result);
    } else if ((magic & 0xFFFF) == 0x5A4D) {  // "MZ"
        read_pe(r, result);
    }
    return result;
}

}  // namespace format::executable::detail
