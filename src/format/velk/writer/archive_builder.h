// Makes a well-formed archive from a list of folders and files, in the
// order in which the reader resolves references: every item element, then
// the catalog of their properties (parents before children), then for each
// block its fork elements and the block itself, then a second catalog that
// gives the folders their times again once their files are written (a
// folder's time changes while files are created in it).
//
// Fork bytes are pulled from each fork's source only when its block is
// written, so files of any size stream through.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "format/velk/writer/codec.h"
#include "format/velk/writer/property_block.h"

namespace stream {
class output;
}

namespace format::velk {

class writer;
struct coded_block;

class archive_builder {
public:
    // Writes exactly the fork's bytes into the stream. Called on a worker
    // thread (never on two at once), and may be called twice for a block
    // (see options::threads).
    using source = std::function<void(stream::output&)>;

    struct options {
        codec_list head_codecs;     // archive-wide ciphers (names and all encrypted)
        codec_list catalog_codecs;  // catalogs are keyed with an empty passphrase
        codec_list block_codecs;
        // Forks of one type share a block up to this many bytes of contents
        // (0: no limit); false puts every fork in a block of its own.
        bool solid = true;
        std::uint64_t block_limit = 0;
        bool restore_folder_times = true;
        // Written right after the head (a self-extractor's settings).
        std::function<void(writer&)> after_head;
        // Written after the blocks of the forks added, before the folders'
        // times: more blocks (and their forks), whose ids start at the one
        // given. Their files must be among the items added.
        std::function<void(writer&, std::uint64_t first_free_block)> after_blocks;
        // Up to this many blocks are read and coded at once on worker
        // threads, each in memory (its contents and its coded bytes), while
        // the writing thread writes the blocks in order. A block that its
        // codecs do not make smaller is stored instead: written with only
        // its digests and ciphers. The archive is the same for every count.
        // A block of more than 32 MiB (or block_limit, when larger) is
        // coded on the writing thread, its block-sorting compressor running
        // the threads, into memory with its contents streaming through: up
        // to `hold_limit` coded bytes are held, so that it too is stored
        // when coding does not make it smaller, and its inner blocks are
        // known for its map. Its files are read a second time when it is
        // stored, or when its coded bytes pass the limit (it is then coded
        // again, streaming, and has no map).
        unsigned threads = 1;
        std::uint64_t hold_limit = std::uint64_t{512} << 20;
    };

    // Both return the item's id; `parent` is 0 for the top level or the id
    // of a folder added before.
    std::uint64_t add_directory(std::uint64_t parent, property_block properties);
    std::uint64_t add_file(std::uint64_t parent, property_block properties);
    // A symbolic or hard link (its properties say which), written after
    // every block, so that a reader that goes in order makes it after
    // every file and folder.
    void add_link(std::uint64_t parent, property_block properties);
    // `label` names the fork in errors (a path, normally). The source must
    // write exactly `size` bytes, else writing fails naming the label.
    // `codecs`, when given, replace the options' block codecs for this
    // fork; forks share a block only when their codecs are the same.
    void add_fork(std::uint64_t file, std::uint32_t fork_type, std::uint64_t size, source bytes,
                  std::string label = {}, std::optional<codec_list> codecs = {});

    // The whole archive: preamble, head, elements, end.
    void write(writer& out, const options& settings) const;

    // Contents bytes of all forks.
    std::uint64_t total_size() const;
    // Called from the writing thread as contents bytes go into their
    // coders, with the running count (of bytes coded, when workers code).
    std::function<void(std::uint64_t done)> on_progress;
    // Called from the writing thread, in the order of the blocks, as each
    // fork's block is handed out to be read (its label and fork type).
    std::function<void(const std::string& label, std::uint32_t fork_type)> on_fork;
    // Called from the writing thread before it writes each block coded on
    // a worker and about every 50 ms while it waits for one; may raise to
    // stop (the workers stop within a moment).
    std::function<void()> on_wait;

private:
    struct item {
        bool directory;
        std::uint64_t id;
        std::uint64_t parent;
        property_block properties;
    };
    struct fork_entry {
        std::uint64_t file;
        std::uint32_t type;
        std::uint64_t size;
        source bytes;
        std::string label;
        std::optional<codec_list> codecs;
    };

    using block_plan = std::vector<const fork_entry*>;
    std::vector<block_plan> plan_blocks(const options& settings) const;
    void write_forks(writer& out, const block_plan& block, std::uint64_t block_id) const;
    // Streams one block's contents through the writer; returns its bytes.
    std::uint64_t write_block(writer& out, const block_plan& block, std::uint64_t block_id,
                              const codec_list& codecs, std::uint64_t done, bool report) const;
    void write_coded(writer& out, const block_plan& block, std::uint64_t block_id, const coded_block& coded) const;
    void write_large_block(writer& out, const options& settings, const block_plan& block, std::uint64_t block_id,
                           const codec_list& codecs, std::uint64_t done) const;
    void note_forks(const block_plan& block) const;
    void write_blocks_ahead(writer& out, const options& settings, const std::vector<block_plan>& blocks) const;

    std::vector<item> items_;
    std::vector<item> links_;
    std::vector<fork_entry> forks_;
};

}  // namespace format::velk
