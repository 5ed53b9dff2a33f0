// One archive being read by the tool: the file (a plain archive or a
// self-extractor), the reader over it, its questions (passphrase) answered
// from the command line or the terminal, its progress shown, and its
// failures turned into messages that name the archive.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "format/velk/client.h"
#include "io/item.h"

namespace velk {

class archive_source;
class passphrase_source;
class progress_meter;

class reader_session : public format::velk::client {
public:
    // The reader reads `archive` (which outlives the session) and decodes
    // as `decoding` says (decoding_for, threads.h).
    reader_session(archive_source& archive, const format::velk::decoding_options& decoding,
                   passphrase_source& passphrases, progress_meter* meter);
    ~reader_session() override;

    // Runs `body`, after a sequential opening when `open`; failures of the
    // archive become tool_error with the archive's name and exit code.
    void run(const std::function<void()>& body, bool open = true);

    file_choice begin_file(const file_offer& offer) override;
    // Names the file and skips it (its new copy is removed, the old one
    // stays); the command goes on and fails at its end.
    in_use_choice file_in_use(const io::path& path) override;
    file_choice name_taken(const io::path& path, const std::string& first, const std::string& second) override;
    void link_not_made(const io::path& path, const std::string& reason) override;
    restore_rules restoring() const override { return rules; }
    // How velk extract restores modes and owners (default: as the stub).
    restore_rules rules;
    void request_passphrase(std::string& passphrase) override;
    void progress(std::uint64_t position) override;

    std::function<void(const io::path&)> on_begin_file;
    // A link was not made; unset: said as it is.
    std::function<void(const io::path&, const std::string&)> on_link_not_made;
    // Two files of the archive come to one name; unset: the second is renamed.
    std::function<file_choice(const io::path&, const std::string&, const std::string&)> on_name_taken;
    // The files skipped because another program held them open: the
    // command exits with failure when there are any.
    std::uint64_t files_in_use = 0;

private:
    const std::string& name_;
    passphrase_source& passphrases_;
    progress_meter* meter_;
};

}  // namespace velk
