#include "pe_image.h"

#include <algorithm>
#include <string>

#include "pe_bytes.h"

namespace velk::pe {
namespace {

constexpr std::size_t section_header_size = 40;
constexpr unsigned certificate_directory = 4;
constexpr unsigned resource_directory = 2;
constexpr unsigned relocation_directory = 5;
constexpr unsigned debug_directory = 6;
constexpr std::uint32_t initialized_data = 0x40;

// Optional header fields (the same place in both forms).
constexpr std::size_t initialized_data_size_at = 8;
constexpr std::size_t section_alignment_at = 32;
constexpr std::size_t file_alignment_at = 36;
constexpr std::size_t image_size_at = 56;
constexpr std::size_t checksum_at = 64;

}  // namespace

std::size_t checksum_field(std::span<const std::uint8_t> file) { return get32(file, 60) + 24 + checksum_at; }

std::uint32_t checksum(std::span<const std::uint8_t> file, std::size_t field) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < file.size(); i += 2) {
        if (i == field || i == field + 2) continue;
        std::uint32_t word = file[i];
        if (i + 1 < file.size()) word |= static_cast<std::uint32_t>(file[i + 1]) << 8;
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + file.size());
}

image::image(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {
    read_headers();
    resource_section();
    // What follows the image (an appended archive, a certificate table) is
    // not part of it.
    const std::size_t cert = directory(certificate_directory);
    const std::uint32_t cert_offset = get32(bytes_, cert), cert_size = get32(bytes_, cert + 4);
    std::size_t end = image_end_;
    if (cert_size != 0 && cert_offset == image_end_ && bytes_.size() - image_end_ >= cert_size) end += cert_size;
    appended_ = bytes_.size() - end;
}

void image::read_headers() {
    if (bytes_.size() < 64 || get16(bytes_, 0) != 0x5A4D) throw bad_image("not a Windows executable");
    pe_ = get32(bytes_, 60);
    if (get32(bytes_, pe_) != 0x00004550) throw bad_image("not a Windows executable");
    const std::size_t count = get16(bytes_, pe_ + 6);
    optional_ = pe_ + 24;
    const std::uint16_t magic = get16(bytes_, optional_);
    if (magic != 0x10B && magic != 0x20B) throw bad_image("the executable's optional header is of no known kind");
    directory_count_ = get32(bytes_, optional_ + (magic == 0x10B ? 92 : 108));
    directories_ = optional_ + (magic == 0x10B ? 96 : 112);
    if (directory_count_ <= relocation_directory + 1) throw bad_image("the executable has too few data directories");
    const std::size_t table = optional_ + get16(bytes_, pe_ + 20);
    if (directories_ + 8 * std::size_t{directory_count_} > table) throw bad_image("the data directories overrun the optional header");
    const std::uint32_t section_alignment = get32(bytes_, optional_ + section_alignment_at);
    const std::uint32_t file_alignment = get32(bytes_, optional_ + file_alignment_at);
    auto power_of_two = [](std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
    if (!power_of_two(section_alignment) || !power_of_two(file_alignment) || file_alignment > 0x10000 ||
        section_alignment < file_alignment)
        throw bad_image("the executable states alignments of no valid kind");
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t h = table + i * section_header_size;
        sections_.push_back({h, get32(bytes_, h + 8), get32(bytes_, h + 12), get32(bytes_, h + 16), get32(bytes_, h + 20)});
    }
    if (sections_.empty()) throw bad_image("the executable has no sections");
    // The loader wants the sections in address order without overlap; the
    // editing relies on it to place anything behind the last.
    for (std::size_t i = 1; i < sections_.size(); ++i) {
        const section& a = sections_[i - 1];
        if (sections_[i].virtual_address < std::uint64_t{a.virtual_address} + std::max<std::uint32_t>(a.virtual_size, 1))
            throw bad_image("the executable's sections are not in address order");
    }
    std::uint64_t end = sections_.front().raw_offset;
    for (const section& s : sections_) {
        if (s.raw_size == 0) continue;
        if (s.raw_offset != end) throw bad_image("the executable's sections are not stored back to back");
        end += s.raw_size;
    }
    if (end > bytes_.size()) throw bad_image("the executable is cut short");
    image_end_ = static_cast<std::uint32_t>(end);
}

std::size_t image::directory(unsigned index) const { return directories_ + 8 * std::size_t{index}; }

std::size_t image::resource_section() const {
    const std::uint32_t rva = get32(bytes_, directory(resource_directory));
    for (std::size_t i = 0; i < sections_.size(); ++i)
        if (sections_[i].virtual_address == rva && rva != 0 && sections_[i].raw_size != 0) return i;
    throw bad_image("the executable has no resource section");
}

std::vector<resource> image::resources() const {
    const section& s = sections_[resource_section()];
    const std::uint32_t size = std::min(s.raw_size, s.virtual_size);
    return read_resources(std::span<const std::uint8_t>(bytes_).subspan(s.raw_offset, size), s.virtual_address);
}

bool image::has_certificate() const { return get32(bytes_, directory(certificate_directory) + 4) != 0; }

bool image::only_relocations_follow(std::size_t k) const {
    for (std::size_t j = k + 1; j < sections_.size(); ++j) {
        const section& s = sections_[j];
        if (get32(bytes_, directory(relocation_directory)) != s.virtual_address) return false;
        for (unsigned d = 0; d < directory_count_; ++d) {
            if (d == certificate_directory || d == relocation_directory) continue;
            const std::uint32_t rva = get32(bytes_, directory(d)), size = get32(bytes_, directory(d) + 4);
            if (size != 0 && rva >= s.virtual_address && rva - s.virtual_address < std::max(s.virtual_size, s.raw_size))
                return false;
        }
    }
    return true;
}

void image::set_resources(const std::vector<resource>& resources) {
    // Anything after the image but a certificate table would come between
    // the image and an archive appended to it.
    if (appended_ != 0)
        throw bad_image("the executable holds " + std::to_string(appended_) +
                        " bytes after its image that are not a certificate table");
    const std::size_t k = resource_section();
    const std::uint32_t section_alignment = get32(bytes_, optional_ + section_alignment_at);
    const std::vector<std::uint8_t> tree = build_resources(resources, sections_[k].virtual_address);
    const std::uint32_t span = align_up(static_cast<std::uint32_t>(tree.size()), section_alignment);
    // The tree stays where it is when it fits below the next section, or
    // when only the base relocations follow (nothing addresses them but
    // their directory entry, so they move behind it). Else it goes into a
    // new last section and the old one stays, unused.
    const bool fits = k + 1 == sections_.size() || sections_[k].virtual_address + span <= sections_[k + 1].virtual_address;
    std::vector<std::uint8_t> out;
    if (fits || only_relocations_follow(k)) {
        out = rebuilt_in_place(k, tree, !fits);
    } else {
        out = appended_section(k, resources);
    }
    const section& last = sections_.back();
    set32(out, optional_ + image_size_at,
          align_up(last.virtual_address + std::max<std::uint32_t>(last.virtual_size, 1), section_alignment));
    set32(out, directory(certificate_directory), 0);
    set32(out, directory(certificate_directory) + 4, 0);
    if (get32(out, optional_ + checksum_at) != 0) set32(out, optional_ + checksum_at, checksum(out, optional_ + checksum_at));
    image_end_ = static_cast<std::uint32_t>(out.size());
    bytes_ = std::move(out);
}

std::vector<std::uint8_t> image::rebuilt_in_place(std::size_t k, const std::vector<std::uint8_t>& tree, bool move) {
    const std::uint32_t section_alignment = get32(bytes_, optional_ + section_alignment_at);
    const std::uint32_t file_alignment = get32(bytes_, optional_ + file_alignment_at);
    section& rsrc = sections_[k];
    const std::uint32_t tree_size = static_cast<std::uint32_t>(tree.size());
    const std::uint32_t new_raw = align_up(tree_size, file_alignment);
    const std::uint32_t old_end = rsrc.raw_offset + rsrc.raw_size;
    const std::int64_t shift = static_cast<std::int64_t>(new_raw) - rsrc.raw_size;

    std::vector<std::uint8_t> out(bytes_.begin(), bytes_.begin() + rsrc.raw_offset);
    out.insert(out.end(), tree.begin(), tree.end());
    out.resize(out.size() + (new_raw - tree_size), 0);
    out.insert(out.end(), bytes_.begin() + old_end, bytes_.begin() + image_end_);

    // The debug directory's entries and the symbol table point at file
    // offsets, which move with the sections behind the resources.
    const std::uint32_t debug_rva = get32(out, directory(debug_directory));
    const std::uint32_t debug_size = get32(out, directory(debug_directory) + 4);
    for (std::size_t j = 0; j < sections_.size(); ++j) {
        const section& s = sections_[j];
        // (A debug directory said to lie in the resources is no longer there.)
        if (j == k || debug_size == 0 || debug_rva < s.virtual_address || debug_rva - s.virtual_address >= s.raw_size ||
            s.raw_size - (debug_rva - s.virtual_address) < debug_size)
            continue;
        std::size_t at = s.raw_offset + (debug_rva - s.virtual_address);
        if (s.raw_offset >= old_end) at = static_cast<std::size_t>(static_cast<std::int64_t>(at) + shift);
        for (std::size_t e = 0; e + 28 <= debug_size; e += 28) {
            const std::uint32_t pointer = get32(out, at + e + 24);
            if (pointer >= old_end) set32(out, at + e + 24, static_cast<std::uint32_t>(pointer + shift));
        }
    }
    const std::uint32_t symbols = get32(out, pe_ + 12);
    if (symbols >= old_end) set32(out, pe_ + 12, static_cast<std::uint32_t>(symbols + shift));

    if (get32(out, rsrc.header + 36) & initialized_data) {
        const std::uint32_t initialized = get32(out, optional_ + initialized_data_size_at);
        set32(out, optional_ + initialized_data_size_at, static_cast<std::uint32_t>(initialized + shift));
    }
    rsrc.virtual_size = tree_size;
    rsrc.raw_size = new_raw;
    std::uint32_t next_address = rsrc.virtual_address + align_up(tree_size, section_alignment);
    for (std::size_t j = k + 1; j < sections_.size(); ++j) {
        section& s = sections_[j];
        if (s.raw_size != 0) s.raw_offset = static_cast<std::uint32_t>(s.raw_offset + shift);
        if (move) {
            set32(out, directory(relocation_directory), next_address);
            s.virtual_address = next_address;
            next_address = align_up(next_address + std::max<std::uint32_t>(s.virtual_size, 1), section_alignment);
        }
    }
    for (const section& s : sections_) {
        set32(out, s.header + 8, s.virtual_size);
        set32(out, s.header + 12, s.virtual_address);
        set32(out, s.header + 16, s.raw_size);
        set32(out, s.header + 20, s.raw_offset);
    }
    set32(out, directory(resource_directory), rsrc.virtual_address);
    set32(out, directory(resource_directory) + 4, tree_size);
    return out;
}

std::vector<std::uint8_t> image::appended_section(std::size_t k, const std::vector<resource>& resources) {
    const std::uint32_t section_alignment = get32(bytes_, optional_ + section_alignment_at);
    const std::uint32_t file_alignment = get32(bytes_, optional_ + file_alignment_at);
    const section& last = sections_.back();
    const std::size_t header = last.header + section_header_size;
    const std::size_t headers_end = std::min<std::size_t>(get32(bytes_, optional_ + 60), sections_.front().raw_offset);
    if (header + section_header_size > headers_end)
        throw bad_image("the resources cannot grow: other sections follow them and the headers have no room for another");
    for (std::size_t i = header; i < header + section_header_size; ++i)
        if (bytes_[i] != 0) throw bad_image("the resources cannot grow: the headers have no room for another section");
    section added{header, 0, align_up(last.virtual_address + std::max<std::uint32_t>(last.virtual_size, 1), section_alignment),
                  0, image_end_};
    const std::vector<std::uint8_t> tree = build_resources(resources, added.virtual_address);
    added.virtual_size = static_cast<std::uint32_t>(tree.size());
    added.raw_size = align_up(added.virtual_size, file_alignment);

    std::vector<std::uint8_t> out(bytes_.begin(), bytes_.begin() + image_end_);
    out.insert(out.end(), tree.begin(), tree.end());
    out.resize(out.size() + (added.raw_size - added.virtual_size), 0);
    // The old section keeps its bytes under another name, so that nothing
    // that looks resources up by the section's name finds the old ones.
    static const char old_name[8] = {'.', 'o', 'l', 'd', 'r', 's', 'r', 'c'};
    std::copy(out.begin() + sections_[k].header, out.begin() + sections_[k].header + 8, out.begin() + header);
    std::copy(std::begin(old_name), std::end(old_name), out.begin() + sections_[k].header);
    set32(out, header + 8, added.virtual_size);
    set32(out, header + 12, added.virtual_address);
    set32(out, header + 16, added.raw_size);
    set32(out, header + 20, added.raw_offset);
    set32(out, header + 36, get32(out, sections_[k].header + 36));
    set16(out, pe_ + 6, static_cast<std::uint32_t>(sections_.size() + 1));
    const std::uint32_t initialized = get32(out, optional_ + initialized_data_size_at);
    set32(out, optional_ + initialized_data_size_at, initialized + added.raw_size);
    set32(out, directory(resource_directory), added.virtual_address);
    set32(out, directory(resource_directory) + 4, added.virtual_size);
    sections_.push_back(added);
    return out;
}

}  // namespace velk::pe
