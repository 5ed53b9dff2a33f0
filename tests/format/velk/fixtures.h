// Archives for the reader's tests, written with the writer, and a client
// that records what the reader asks of it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "format/velk/client.h"
#include "format/velk/walk.h"
#include "format/velk/writer/property_block.h"
#include "format/velk/writer/writer.h"
#include "support/io_path.h"
#include "support/snapshot.h"
#include "un/exception.h"

namespace format::velk::test {

namespace fs = std::filesystem;

// The stored bytes of an archive written by `body` (preamble, head and end
// are the body's to write).
std::string archive_bytes(const std::function<void(writer&)>& body, const std::string& passphrase = {},
                          std::uint32_t chunk_size = default_chunk_size);

// A plain archive: preamble, an empty head, `body`, end.
std::string plain_archive(const std::function<void(writer&)>& body, const std::string& passphrase = {},
                          std::uint32_t chunk_size = default_chunk_size);

// The items and forks of hand-written archives: a folder or file element
// with its parent and its place in catalog 1, a fork of `file` in `block`.
element_plan dir_el(std::uint64_t id, std::uint64_t parent, std::uint64_t index);
element_plan file_el(std::uint64_t id, std::uint64_t parent, std::uint64_t index);
void fork_el(writer& w, std::uint64_t file, std::uint64_t block, std::uint64_t offset, std::uint64_t size,
             std::uint32_t type = fork_type::data);
// A catalog entry that gives only a name.
property_block named(const std::string& name);

// Writes one block carrying `bytes` (coded with `codecs`).
void write_block(writer& w, std::uint64_t id, const std::string& bytes, const codec_list& codecs = {});

// A catalog element of the given entries.
void write_catalog(writer& w, std::uint64_t id, const std::vector<property_block>& entries,
                   const codec_list& codecs = {});

using velmora::test::snapshot;
using velmora::test::to_path;

// Records the notifications; answers passphrase questions from a queue.
class recording_client : public client {
public:
    explicit recording_client(io::file& source, const decoding_options& decoding = {})
        : client(source, decoding) {}
    explicit recording_client(stream::input& source) : client(source) {}

    file_choice begin_file(const file_offer& offer) override;
    void request_passphrase(std::string& passphrase) override;
    void progress(std::uint64_t position) override { positions.push_back(position); }

    std::vector<std::string> begun;          // file names, relative to nothing
    std::vector<bool> existed;               // begin_file's `exists`, in the same order
    std::deque<std::string> answers;         // given out in order, then ""
    int questions = 0;
    std::vector<std::uint64_t> positions;
    std::function<void(const io::path&)> on_begin;  // may raise
    std::set<std::string> skip;                      // names whose files are skipped
    std::function<void()> on_question;               // may raise
    bool keep_broken = false;                        // how extract() runs
    // name_taken's questions, as "path: first | second"; answered rename.
    std::vector<std::string> taken;
    file_choice name_taken(const io::path& path, const std::string& first, const std::string& second) override;
    // The paths that files_placed reported, in order.
    std::vector<std::string> placed;
    void files_placed(const std::vector<io::path>& paths) override;
};

// Runs one extraction of `archive` (stored in a file next to the
// destination) into `destination`, decoding as `decoding` says; `setup`
// may prepare the client.
walk_totals extract(const std::string& archive, const fs::path& destination,
             const std::function<void(recording_client&)>& setup = {},
             std::function<void(recording_client&)> inspect = {}, const decoding_options& decoding = {});

// Asserts that `action` raises an error of class E with these texts.
template <class E>
void expect_error(const std::function<void()>& action, const std::string& where, const std::string& what) {
    try {
        action();
        ADD_FAILURE() << "expected " << where << ": " << what;
    } catch (const un::exception& e) {
        EXPECT_NE(dynamic_cast<const E*>(&e), nullptr) << "wrong class for " << e.where() << ": " << e.what();
        EXPECT_EQ(e.where(), where);
        EXPECT_EQ(e.what(), what);
    }
}

}  // namespace format::velk::test
