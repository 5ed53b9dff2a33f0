// What velk update and velk delete share: an archive read once and written
// again beside itself, under a temporary name that takes the archive's
// place only once it is complete.
//
// A block whose files all stay is copied as it is stored: its data and
// check runs byte for byte, undecoded, under a new block element and new
// fork elements. Only the files that stay from a block that loses some
// are decoded (into a spool file beside the archive) and packed again,
// with the files that come new from disk.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "format/velk/writer/codec.h"
#include "format/velk/writer/property_block.h"
#include "io/path.h"

namespace format::velk {
struct entry;
struct fork_piece;
}  // namespace format::velk

namespace velk {

class passphrase_source;
struct settings;
struct verbosity;

// One fork of a file of the new archive and where its bytes come from.
struct planned_fork {
    enum class origin { copied, spooled, disk };
    std::uint32_t type = 0;
    std::uint64_t size = 0;
    origin from = origin::disk;
    std::uint64_t spool_at = 0;  // spooled: where its bytes are in the spool
    std::uint64_t sealed = 0;    // spooled: its spool key's number, 0 when in the clear
    io::path disk;               // disk: the file that holds them
};

struct planned_entry {
    bool directory = false;
    format::velk::property_block properties;
    std::vector<planned_fork> forks;
};

// A block of the old archive copied as it is.
struct copied_block {
    std::uint64_t start = 0;   // where its runs begin in the archive's file
    std::uint64_t stored = 0;  // their bytes
    format::velk::codec_list codecs;
    struct piece {
        std::u16string path;
        std::uint32_t type;
        std::uint64_t offset;
        std::uint64_t size;
    };
    std::vector<piece> pieces;
};

// The old archive as it stays: its entries by stored path ('/' between
// names), the blocks copied whole, and what a rewrite needs besides.
class old_archive {
public:
    // Whether the old entry at `path` goes (for a folder, the folder entry
    // alone: its files are asked for too). Asked for every folder as it is
    // named and for every file of every block, with its piece of the block.
    using dropping = std::function<bool(const std::u16string& path, const format::velk::entry& e,
                                        const format::velk::fork_piece* piece)>;

    // Reads `name` (a plain archive or a self-extractor) to its end. An
    // archive whose names are encrypted is refused: its elements are one
    // encrypted stream, which no block of it can be copied out of. Blocks
    // with encrypted files are copied like the others; the passphrase is
    // asked for only when a block is to be decoded or one is to be coded.
    old_archive(const std::string& name, const dropping& drop, passphrase_source& passphrases, bool quiet,
                const std::string& command);
    ~old_archive();
    old_archive(const old_archive&) = delete;
    old_archive& operator=(const old_archive&) = delete;

    std::map<std::u16string, planned_entry> entries;
    std::vector<copied_block> blocks;
    // Of the old archive's files with data: those left out.
    std::uint64_t dropped_files = 0;
    std::uint64_t repacked_blocks = 0;

    const std::string& name() const { return name_; }
    std::uint64_t stub_bytes() const { return offset_; }

    // The spool that holds the bytes of the spooled forks, open for
    // reading; none when no fork was spooled.
    class spool;
    spool* spooled() const { return spool_.get(); }

    // Writes the new archive: the stub (a self-extractor's, copied), the
    // installer settings, the entries (parents before what they hold) and
    // their forks; the forks from disk and from the spool are packed as
    // `s` says, and encrypted as the old blocks were when they were, under
    // the old archive's passphrase (checked on one of its blocks first).
    // Returns the new archive's size.
    std::uint64_t write(const settings& s, const verbosity& v);

    // The cipher of the old archive's encrypted blocks (the first one met).
    std::optional<format::velk::codec> cipher;

private:
    // Decodes one encrypted block, so that the passphrase that new blocks
    // are encrypted with is the one the old ones were.
    void check_passphrase();

    struct installer_state;
    std::string name_;
    passphrase_source& passphrases_;
    std::string passphrase_;  // checked: an encrypted block decoded with it
    bool passphrase_checked_ = false;
    std::uint64_t offset_ = 0;
    std::unique_ptr<installer_state> installer_;
    std::unique_ptr<spool> spool_;
};

// The stored path of an entry below `parent` ("" at the top).
std::u16string child_path(const std::u16string& parent, const std::u16string& name);

// The options that update and delete share with create's packing.
extern const char* const rewrite_help;

}  // namespace velk
