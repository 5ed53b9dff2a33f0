// One stream of bytes of a file system item, stored as a file of its own
// and bound to one system file handle. No buffering: every read and write
// is one system call (the fork streams and buffers sit above it).
//
// Every failure of a system call raises io::exception with where
// "io::fork", the fork's file name and the system's error; a broken pipe
// raises nothing and the operation returns what it has.
#pragma once

#include <cstdint>

#include "io/path.h"

namespace io {

class item;
struct item_metadata;

namespace platform {
enum class open_mode;
enum class standard_stream;
}  // namespace platform

class fork {
public:
    explicit fork(item& owner) : owner_(&owner) {}
    fork(const fork&) = delete;
    fork& operator=(const fork&) = delete;
    // Closes the fork if it is still open, ignoring errors.
    virtual ~fork();

    void open();
    void open_rw();
    // Creates the file (replace: or empties an existing one). A name the
    // system refuses is repaired and, when the repaired name is taken,
    // numbered; returns true in that case. The owner keeps the new name.
    bool create(bool replace);
    // Takes over an open system handle, for reading and writing, of the
    // fork's file (io::folder hands over the files it creates this way).
    // The fork must be closed.
    void adopt(std::intptr_t handle) noexcept;
    // Of an open fork: puts the modification time, attributes and
    // permissions on its file through the handle; never raises.
    void store_metadata(const item_metadata& m) noexcept;
    void open_stdin();
    void open_stdout();
    void open_stderr();
    void close(bool raise = true);
    bool is_character_device();
    // Of an open fork: whether it can be positioned (a file on a disk; not
    // a pipe, a socket or a terminal).
    bool is_seekable();
    // One system read; 0 at the end of the file.
    std::uint32_t read(void* buffer, std::uint32_t count);
    void write(const void* buffer, std::uint32_t count);
    // Of a closed fork: the file's size, or 0 if it cannot be opened.
    std::uint64_t size();
    // Of a closed fork: all ones.
    std::uint64_t position();
    void set_position(std::uint64_t position);
    // Of an open fork: where the next byte of data lies at or after
    // `from`, and where the next hole does (the end counts as one); all
    // ones for none. The position changes. Where the system cannot tell
    // (Windows), every byte is data.
    std::uint64_t next_data(std::uint64_t from) noexcept;
    std::uint64_t next_hole(std::uint64_t from) noexcept;
    // Sets the end of the file; the position stays unless it was beyond.
    void resize(std::uint64_t size);
    void flush(bool raise = true);
    // Closes the fork and deletes its file.
    void remove(bool raise = true);
    // The path of the fork's file.
    virtual io::path name() const = 0;

    // Whether any file or folder has the fork's file name.
    bool exists() const;
    bool is_open() const noexcept { return handle_ != closed; }

protected:
    item& owner() const noexcept { return *owner_; }

private:
    void open_as(platform::open_mode mode, const char* failure);
    void open_standard(platform::standard_stream which, const char* failure);
    void raise(const char* what) const;

    // The system handle as an opaque number: the platform's handle type
    // stays inside src/io.
    static constexpr std::intptr_t closed = -1;

    item* owner_;
    std::intptr_t handle_ = closed;
};

// The file itself.
class data_fork : public fork {
public:
    using fork::fork;
    io::path name() const override;
};

// The owner's name with ".info" appended.
class info_fork : public fork {
public:
    using fork::fork;
    io::path name() const override;
};

// What a resource fork's file adds to its owner's name.
inline constexpr char16_t resource_suffix[] = u".rsrc";

// The owner's name with ".rsrc" appended.
class resource_fork : public fork {
public:
    using fork::fork;
    io::path name() const override;
};

}  // namespace io
