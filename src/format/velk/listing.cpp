/*
 * Collects listing rows from the events of a walk. Folder and link rows are complete once named,
 * but a file's row starts with little more than its time and gets its path, sizes and method from
 * the pieces in block_begun. A file must therefore be named before a block refers to it, or the
 * lookup in file_rows_ raises. Files are keyed by the address of their entry, which has to stay
 * the same in between.
 */
#include "format/velk/listing.h"

namespace format::velk {

// The compressor leads the text wherever it stands in the list: an x86 filter stored before
// pelamir gives "sort+x86". Ciphers and digests are left out.
std::string method_name(const algorithm_list& list) {
    std::string compressor = "stored";
    std::string filters;
    for (const auto& a : list.entries) {
        if (a.role == role::compressor) {
            if (a.type == compressor::kolvane) compressor = "context";
            else if (a.type == compressor::pelamir) compressor = "sort";
            else if (a.type == compressor::scrambled) compressor = "scrambled";
            else compressor = "type" + std::to_string(a.type);
        } else if (a.role == role::filter) {
            filters += a.type == filter::x86 ? "+x86" : a.type == filter::ppc ? "+ppc" : "+filter";
        }
    }
    return compressor + filters;
}

namespace {

void set_time(listed_entry& r, const entry& e) {
    if (e.properties.has(property::modified)) r.modified = e.properties.modified;
}

// A block's CRC-32 as stored, when it is the block's one digest.
std::string crc32_text(const algorithm_list& list, const std::vector<std::uint8_t>& check_run) {
    std::size_t digests = 0;
    bool crc = false;
    for (const auto& a : list.entries)
        if (a.role == role::digest) ++digests, crc = a.type == digest::crc32;
    if (digests != 1 || !crc || check_run.size() != 4) return {};
    // Not printf: the self-extractor lists too, and on Windows the C
    // runtime's printf would ride along in it.
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    // Bytes keep their stored order, high half first: 0x0a becomes "0a".
    for (std::uint8_t b : check_run) {
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return text;
}

}  // namespace

void listing::folder_named(const entry& e) {
    if (!folder_ids_.insert(e.id).second) return;
    row& r = rows_.emplace_back();
    r.directory = true;
    r.path = e.relative_path();
    set_time(r, e);
}

void listing::file_named(const entry& e) {
    // The size before the append is the new row's index. An index stays good when rows_ grows and
    // moves its rows; a pointer would not.
    file_rows_[&e] = rows_.size();
    row& r = rows_.emplace_back();
    r.encrypted = head_cipher_;
    set_time(r, e);
}

void listing::link_named(const entry& e) {
    row& r = rows_.emplace_back();
    r.has_data = true;
    r.link = true;
    r.path = e.relative_path();
    r.encrypted = head_cipher_;
    set_time(r, e);
    if (e.hard_target != nullptr) r.hard_target = e.hard_target->relative_path();
    else r.link_target = e.properties.link_target;
}

void listing::block_begun(const block_info& b) {
    const std::string method = method_name(*b.algorithms);
    const bool encrypted = head_cipher_ || b.algorithms->has_cipher();
    listed_block& block = blocks_[b.id];
    std::set<const entry*>& files = block_files_[b.id];
    // A file with 100 data bytes and 20 resource bytes in one block has two pieces: its row shows
    // 100 and 20, the block's size grows by 120, and the set counts the file once. An empty piece
    // still marks its file as having data.
    for (const fork_piece& piece : b.pieces) {
        row& r = rows_[file_rows_.at(piece.file)];
        r.has_data = true;
        r.path = piece.file->relative_path();
        r.attributes = piece.file->properties.attributes;
        r.block = b.id;
        (piece.fork_type == fork_type::resource ? r.resource_size : r.size) += piece.size;
        r.method = method;
        r.encrypted = encrypted;
        block.size += piece.size;
        files.insert(piece.file);
    }
    block.files = files.size();
}

void listing::block_stepped_over(const block_info& b, std::uint64_t stored, const std::vector<std::uint8_t>& check_run) {
    listed_block& block = blocks_[b.id];
    block.packed = stored;
    block.crc32 = crc32_text(*b.algorithms, check_run);
}

std::vector<listed_entry> listing::entries() const {
    std::vector<listed_entry> out;
    for (const row& r : rows_)
        if (r.directory || r.has_data) out.push_back(r);
    return out;
}

}  // namespace format::velk
