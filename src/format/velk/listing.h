// What an archive holds, as a listing shows it: a walk_events that collects
// its folders and the files that extraction would write, with their sizes,
// methods, times and attributes, and per block what it takes when stored.
// It runs on a walk that does not decode (block_data::skip), so it applies
// every check of the walk but those of decoded data.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "any/string.h"
#include "format/velk/constants.h"
#include "format/velk/walk.h"
#include "stream/counting_output.h"

namespace format::velk {

// The methods an algorithm list names: "stored", "context", "sort",
// "scrambled" or "typeN", then "+x86", "+ppc" or "+filter" per filter.
std::string method_name(const algorithm_list& list);

struct listed_entry {
    bool directory = false;
    any::string path;  // below the archive's top, '/' between names
    std::uint64_t modified = default_time;
    std::uint64_t size = 0;           // the data fork
    std::uint64_t resource_size = 0;
    std::string method;               // method_name of its block
    bool encrypted = false;           // its block's or the whole archive's
    std::uint32_t attributes = 0;
    std::uint64_t block = 0;          // the block of its data
    // A link: symbolic with its text, or hard with the path of the file
    // it names again.
    bool link = false;
    any::string link_target;
    any::string hard_target;
};

struct listed_block {
    std::uint64_t packed = 0;  // stored bytes, check run included
    std::uint64_t size = 0;    // its forks' bytes
    std::size_t files = 0;
    std::string crc32;         // as stored, in hex; empty when it has none (or more digests)
};

class listing : public walk_events {
public:
    // `whole_archive_encrypted`: the head names a cipher.
    explicit listing(bool whole_archive_encrypted) : head_cipher_(whole_archive_encrypted) {}

    void folder_named(const entry& e) override;
    void file_named(const entry& e) override;
    void link_named(const entry& e) override;
    void block_begun(const block_info& b) override;
    void block_stepped_over(const block_info& b, std::uint64_t stored,
                            const std::vector<std::uint8_t>& check_run) override;
    stream::output& fork_begun(const fork_piece&) override { return sink_; }

    // In the order in which the names arrived: every folder (a folder that
    // comes again keeps its first place) and every file with data.
    std::vector<listed_entry> entries() const;
    const std::map<std::uint64_t, listed_block>& blocks() const noexcept { return blocks_; }

private:
    struct row : listed_entry {
        bool has_data = false;
    };

    bool head_cipher_;
    std::vector<row> rows_;
    std::map<std::uint64_t, listed_block> blocks_;
    std::map<std::uint64_t, std::set<const entry*>> block_files_;
    std::set<std::uint64_t> folder_ids_;
    std::map<const entry*, std::size_t> file_rows_;
    stream::counting_output sink_;
};

}  // namespace format::velk
