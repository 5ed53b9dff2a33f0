// The reader's notifications, and the owner of the archive reader.
//
// While it extracts, the reader tells its client that a file is about to be
// written (and what lies under its name already), that a block's files are
// in place, asks it what to do with a file another program holds open and
// for a passphrase when encrypted data arrives and none is
// known, and reports how far the archive has been read. Every notification
// does nothing here, so the reader runs without an application; the
// application derives from this class and overrides what it needs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "format/velk/decoding.h"
#include "io/metadata.h"

namespace io {
class file;
class path;
}  // namespace io

namespace stream {
class input;
}

namespace format::velk {

class archive;

class client {
public:
    // Creates the archive reader over `source` (whose data fork is open and
    // positioned at the archive's first byte before extraction runs) and
    // links it to this client; it decodes as `decoding` says. Nothing is
    // read yet.
    explicit client(io::file& source, const decoding_options& decoding = {});
    // The same over a stream standing at the archive's first byte; one that
    // is not a random-access input (a pipe) is read forward only, once.
    explicit client(stream::input& source, const decoding_options& decoding = {});
    virtual ~client();
    client(const client&) = delete;
    client& operator=(const client&) = delete;

    // What becomes of a file that is about to be written: written (over a
    // file of that name), skipped, or written under a free numbered name
    // beside it (stem_N.ext).
    enum class file_choice { write, skip, rename };

    // A file about to be written, and what the destination holds under its
    // name, as the extraction saw it through its folder's handle (no link
    // followed): `exists` when the file, or its name with ".info" or
    // ".rsrc" appended, is there (or comes earlier in the same block); the
    // existing size and time are those of the fork's own file when it is
    // there, else of the first of the others. `size` and `modified` are
    // the archive's. `files_begun` counts the files begun so far, this
    // one included (a file once, whatever its forks); `files_named` the
    // files whose catalog entries the walk has read so far: the archive's
    // files once its catalog came before its data, as velk writes it.
    struct file_offer {
        const io::path& path;
        bool exists;
        std::uint64_t existing_size;
        io::file_time existing_modified;
        std::uint64_t size;
        io::file_time modified;
        bool modified_present;
        std::uint64_t files_begun = 0;
        std::uint64_t files_named = 0;
    };
    // Before a file's fork is written; may raise to stop the extraction.
    // Nothing on disk has changed yet, and an old file of that name stays
    // as it is until the block's check has passed. A skipped fork's bytes
    // are decoded and checked, and go nowhere.
    virtual file_choice begin_file(const file_offer& offer);
    // Two files of the archive come to one name on disk (`path`), the
    // second by a repair of its name or a system that folds case: `first`
    // and `second` are their names in the archive. Asked before begin_file
    // of the second; by default it is renamed, so neither is lost.
    virtual file_choice name_taken(const io::path& path, const std::string& first, const std::string& second);
    // A file of a checked block could not get its name because another
    // program holds the old file open (on Windows): retry the rename, skip
    // the file (its new copy is removed, the old one stays), or cancel,
    // which ends the extraction with the error that the rename raised (the
    // client may raise its own instead). By default: cancel.
    enum class in_use_choice { retry, skip, cancel };
    virtual in_use_choice file_in_use(const io::path& path);
    // A folder is where a fork's file should go (`path`, the fork's own
    // name): the folder stays as it is. True goes on with the other files
    // (this one is not extracted); by default the extraction stops with
    // "<path> is a folder; a file of that name was not extracted".
    virtual bool folder_in_the_way(const io::path& path);
    // A checked block's files are in place under their final names: each
    // fork's file by its own path (a resource fork's ends in ".rsrc").
    // Must not raise.
    virtual void files_placed(const std::vector<io::path>& paths);
    // How extracted entries get their modes and owners. By default the
    // self-extractor's rule: the stored permission bits, always writable by
    // the owner (folders open to it), never set-id or sticky; owners are
    // not restored.
    struct restore_rules {
        bool exact_modes = false;     // the stored bits less `mask`, read-only staying read-only
        std::uint32_t mask = 0;       // bits taken away (a umask)
        bool set_ids = false;         // with exact_modes: set-id and sticky bits too
        bool owners = false;          // the stored owner and group (by name where the system knows it)
        bool numeric_owners = false;  // by the stored numbers only
        bool extended_attributes = false;  // the stored ones, where the system keeps them
        // Past a block whose data is damaged (one of up to 16 MiB) the walk
        // goes on with the rest and raises the first failure at the end.
        bool past_damage = false;
        // Names to numbers on this system; null: the stored numbers serve.
        // (Given by the caller: the user database stays out of a program
        // that never restores owners.)
        std::optional<std::uint32_t> (*user_id)(const std::string&) = nullptr;
        std::optional<std::uint32_t> (*group_id)(const std::string&) = nullptr;
    };
    virtual restore_rules restoring() const;
    // A link of the archive was not made at `path` (`reason` says why: the
    // system makes none, the name is taken, the file it names again was
    // not extracted); the extraction goes on. By default nothing is said.
    virtual void link_not_made(const io::path& path, const std::string& reason);
    // Encrypted data arrived and no passphrase is known: fill `passphrase`
    // in. Left empty, the reader goes on without a key and asks again at the
    // next encrypted element. May raise to stop the extraction.
    virtual void request_passphrase(std::string& passphrase);
    // The passphrase given for encrypted block data or for the archive-wide
    // cipher was refused by its check before anything was decoded;
    // request_passphrase comes next.
    virtual void passphrase_refused();
    // The archive stream's position in the source file; may raise to stop.
    virtual void progress(std::uint64_t position);

    archive& reader() noexcept { return *reader_; }

private:
    std::unique_ptr<archive> reader_;
};

}  // namespace format::velk
