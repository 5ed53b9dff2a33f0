// The reader's notifications, and the owner of the archive reader.
//
// While it extracts, the reader tells its client that a file is about to be
// written, asks it for a passphrase when encrypted data arrives and none is
// known, and reports how far the archive has been read. Every notification
// does nothing here, so the reader runs without an application; the
// application derives from this class and overrides what it needs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace io {
class file;
class path;
}  // namespace io

namespace format::velk {

class archive;

class client {
public:
    // Creates the archive reader over `source` (whose data fork is open and
    // positioned at the archive's first byte before extraction runs) and
    // links it to this client. Nothing is read yet.
    explicit client(io::file& source);
    virtual ~client();
    client(const client&) = delete;
    client& operator=(const client&) = delete;

    // What becomes of a file that is about to be written: written (over a
    // file of that name), skipped, or written under a free numbered name
    // beside it (stem_N.ext).
    enum class file_choice { write, skip, rename };

    // Before a file's fork is created; may raise to stop the extraction
    // (the file is then neither created nor emptied). A skipped fork's
    // bytes are decoded and checked, and go nowhere; an existing file of
    // that name is left as it is.
    virtual file_choice begin_file(const io::path& path);
    // Two files of the archive come to one name on disk (`path`), the
    // second by a repair of its name or a system that folds case: `first`
    // and `second` are their names in the archive. Asked before begin_file
    // of the second; by default it is renamed, so neither is lost.
    virtual file_choice name_taken(const io::path& path, const std::string& first, const std::string& second);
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
