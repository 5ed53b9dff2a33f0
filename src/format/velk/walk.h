// The events of the one walk over an archive's elements.
//
// Extraction, testing and listing all run the same walk (archive::walk)
// from where the same opening stopped, after the head and the installer
// settings (tree.h): it reads every element, resolves every reference and
// applies every check of the reader, and tells a `walk_events` what it
// found. What the three differ in is only where a block's bytes go:
// extraction writes them into files (disk_target), testing decodes them
// into nothing, and listing does not decode them at all (nor does an
// extraction of chosen files decode a block that holds none of them). So
// whatever one of them refuses in the elements' structure, the others
// refuse too, at the same element; only the data of a block that is
// stepped over is not checked.
//
// A walk that decodes on more than one thread reads ahead past blocks and
// decodes them on workers meanwhile (archive.cpp); its events still come
// on the caller's thread, in the order of the elements, exactly as with
// one thread: only wants_data_ahead is asked ahead of its turn.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "any/string.h"
#include "format/velk/element_header.h"
#include "format/velk/item_properties.h"

namespace stream {
class output;
}

namespace format::velk {

// A folder or file whose catalog entry the walk has read. Its name is one
// path component (checked: never a way out of its folder). Entries live as
// long as the walk; a folder that comes again gets a new entry.
struct entry {
    std::uint64_t id = 0;
    bool directory = false;
    // A link: symbolic (properties.link_target), or hard: another name of
    // `hard_target`, a file whose data came before.
    bool link = false;
    const entry* hard_target = nullptr;
    // The folder it lies in; null at the archive's top. A folder's parent
    // is known when it is named; a file's only when its data arrives.
    const entry* parent = nullptr;
    item_properties properties;

    const any::string& name() const noexcept { return properties.name; }
    // The names from the top down to this entry, joined by '/'.
    any::string relative_path() const;
};

// One fork's share of a block's data.
struct fork_piece {
    const entry* file;
    std::uint32_t fork_type;  // fork_type::data or fork_type::resource
    std::uint64_t offset;     // as stored; pieces are taken in this order
    std::uint64_t size;
};

// A data block that carries forks, with its pieces in data order.
struct block_info {
    std::uint64_t id = 0;
    const algorithm_list* algorithms = nullptr;
    std::vector<fork_piece> pieces;
};

class walk_events {
public:
    virtual ~walk_events() = default;

    // A folder's catalog entry was read.
    virtual void folder_named(const entry&) {}
    // A file's catalog entry was read; its parent is not resolved yet.
    virtual void file_named(const entry&) {}
    // A link element was read (its parent is resolved).
    virtual void link_named(const entry&) {}
    // The end element was reached.
    virtual void walk_ended() {}
    // A block with forks begins, before any of its data is read. Every
    // piece's file is named and in a named folder.
    virtual void block_begun(const block_info&) {}
    // Asked after block_begun by a walk that decodes: false steps over the
    // block's stored bytes by their lengths instead, undecoded and
    // unchecked (block_stepped_over follows; no piece begins).
    virtual bool wants_data(const block_info&) { return true; }
    // Asked by a walk that reads ahead, before the block's turn (before
    // block_begun, and before earlier blocks are done): whether wants_data
    // will say true. It must change nothing that the events do later; a
    // wrong true costs a decoding, a wrong false the reading ahead.
    virtual bool wants_data_ahead(const block_info&) { return true; }
    // After a block whose data is damaged (its decoding or its check
    // failed), whether the walk goes on with the elements after it, raising
    // the first such failure at the end, instead of there. Only a block of
    // at most 16 MiB, whose stored bytes the walk can step past whatever the
    // damage, is gone past; the same for every thread count.
    virtual bool goes_on_after_damage() const { return false; }
    // The first byte of a piece arrives (or, for an empty piece, its turn
    // comes): the stream its bytes go to.
    virtual stream::output& fork_begun(const fork_piece& piece) = 0;
    // All of a piece's bytes were written.
    virtual void fork_ended(const fork_piece&) {}
    // The block's data was decoded whole, every piece is complete, and its
    // check values matched.
    virtual void block_checked(const block_info&) {}
    // The walk stepped over the block's stored bytes (its data and check
    // runs): it does not decode, or the block's data was not wanted.
    // `check_run` holds the check values as stored (a CRC-32 as 4 bytes,
    // most significant first).
    virtual void block_stepped_over(const block_info&, std::uint64_t /*stored_bytes*/,
                                    const std::vector<std::uint8_t>& /*check_run*/) {}
    // The block failed (the failure travels on after this call). A piece
    // that was begun and not ended is still open in the target.
    virtual void block_failed(const block_info&) noexcept {}
};

// Which entries an extraction writes: a block that holds no selected file
// is stepped over undecoded; a file that is not selected in a block that
// is decoded goes nowhere; a folder that is not selected is made only when
// something selected lies below it. Empty: everything. Asked once for
// every file of every block that has forks, and for every folder.
using entry_selection = std::function<bool(const entry&)>;

// Whether the walk decodes block data or steps over it.
enum class block_data { decode, skip };

// What a walk that ran to the end element found.
struct walk_totals {
    std::uint64_t folders = 0;  // folder entries read (a folder named again counts once)
    std::uint64_t files = 0;    // files with data in a block
    std::uint64_t bytes = 0;    // bytes of those files' forks
    std::uint64_t links = 0;    // link elements read
};

}  // namespace format::velk
