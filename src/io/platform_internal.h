// The operating system services that the file system layer needs, behind
// one neutral interface with a Win32 and a POSIX implementation
// (platform_win32.cpp, platform_posix.cpp). Internal to src/io: nothing
// outside it includes this header (tests/io, which mirrors it, may).
//
// Every call that fails leaves its error number where last_error() finds
// it, as the system's own calls do, and reports the failure by its result.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

#include <vector>

#include "io/file_system.h"
#include "io/path.h"

namespace io {
struct item_metadata;
}

namespace io::platform {

// A file handle; `invalid_handle` (all ones) marks a closed fork.
using handle = std::intptr_t;
inline constexpr handle invalid_handle = -1;

// The error that a write to a pipe whose reader is gone gives.
#ifdef _WIN32
inline constexpr std::uint32_t broken_pipe = 109;
#else
inline constexpr std::uint32_t broken_pipe = EPIPE;
#endif

// A number that differs between processes and between calls (the process
// id and a fine clock): for fresh temporary names, not for secrets. (Not
// std::random_device: on Windows it would bring the C++ runtime's thread
// emulation into the stub.)
std::uint64_t fresh_seed() noexcept;

std::uint32_t last_error();
void set_last_error(std::uint32_t code);
// The system's message for an error number, empty when it has none.
std::string error_text(std::uint32_t code);

// How a fork's file opens. Folders never open.
enum class open_mode {
    read,             // must exist; others may read and write
    read_write,       // must exist; others may read
    create_new,       // read-write, fails when the name is taken
    create_or_empty,  // read-write, made or emptied
};
handle open(const io::path& p, open_mode mode);
enum class standard_stream { input, output, error };
// May be a null handle.
handle standard(standard_stream which);
bool close(handle h);
bool is_character_device(handle h);
bool is_seekable(handle h);
bool read(handle h, void* buffer, std::uint32_t count, std::uint32_t& got);
bool write(handle h, const void* buffer, std::uint32_t count, std::uint32_t& written);
bool size(handle h, std::uint64_t& result);
bool position(handle h, std::uint64_t& result);
bool set_position(handle h, std::uint64_t position);
// Where the next byte that holds data lies at or after `from`, and where the
// next hole does (a file's end counts as one): all ones when there is
// none, and `from` where the system cannot tell (every byte is data).
std::uint64_t next_data(handle h, std::uint64_t from) noexcept;
std::uint64_t next_hole(handle h, std::uint64_t from) noexcept;
// Makes the current position the end of the file.
bool set_end(handle h);
bool flush(handle h);

bool remove_file(const io::path& p);
bool create_directory(const io::path& p);
bool remove_directory(const io::path& p);
// Whether anything has that name; sets `directory` when it is a folder.
bool query(const io::path& p, bool& directory);
// Puts the modification time, attributes and permissions on the entry;
// failures are ignored.
void store_metadata(const io::path& p, const io::item_metadata& m);
// The same through the open handle of a file (or, on POSIX, a folder).
void store_metadata(handle h, const io::item_metadata& m) noexcept;

// The services behind io/file_system.h, in the same order. kind_of gives
// entry_kind::missing, and succeeds, when the entry or a folder above it
// is missing.
bool kind_of(const io::path& p, bool follow_links, io::entry_kind& result);
bool list_directory(const io::path& folder, std::vector<any::string>& names);
// The same for a folder open as `h` (POSIX), which stays open.
bool list_open_folder(handle h, std::vector<any::string>& names);
// Two numbers that together tell an existing entry from every other one.
bool identity(const io::path& p, std::uint64_t& device, std::uint64_t& entry);
bool file_size(const io::path& p, std::uint64_t& result);
bool read_metadata(const io::path& p, io::item_metadata& m);
bool set_modified_time(const io::path& p, std::uint64_t modified);
bool allow_execution(const io::path& p);
bool rename(const io::path& from, const io::path& to);
// Removes a file or a link (a link to a folder too), not a folder.
bool remove_entry(const io::path& p);
bool current_directory(any::string& result);
bool is_absolute(const io::path& p);

// Whether a code unit of a name would make the system address another
// place than a file of that name (a separator; a stream of another file
// on Windows), so that it must be repaired before the first attempt.
bool addresses_elsewhere(char16_t unit);
// Makes a name that the system would take for something else than a file
// of that name (on Windows: a device such as CON or nul.txt, or a name
// whose trailing dots and spaces it drops) into one that it keeps; true
// when it changed the name. Names of only dots and spaces are left alone.
bool repair_reserved_name(std::u16string& name);

}  // namespace io::platform
