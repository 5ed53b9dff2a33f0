// What a program that walks and rewrites trees needs of the file system
// beyond items and forks: an entry's kind, a folder's names, sizes and
// times, renaming and removing, the current folder, and paths from the
// text the user or the system gives.
//
// Every failure raises io::exception with where "io::file_system", the
// path it concerns and the system's error, as the forks do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "any/string.h"
#include "io/metadata.h"
#include "io/path.h"

namespace io {

enum class entry_kind { missing, file, directory, link, other };

// The kind of what `p` names. Without follow_links a symbolic link (a
// reparse point on Windows) is a link; with it, the link's target counts,
// and a dangling link is missing. Raises only when the system cannot tell
// (not for a missing entry or a missing folder above it).
entry_kind kind_of(const io::path& p, bool follow_links = false);

// Raises io::exception "<entry> is a link; not followed" for the first
// entry on the way from `root` to `p` (which goes through `root`) that is a
// symbolic link (on Windows any reparse point); the last one only with
// `including_last`. The root itself may be reached through links: only
// what lies below it is checked, so that nothing below it is followed.
void refuse_links_below(const io::path& root, const io::path& p, bool including_last);

// The names in a folder, without "." and "..", in no particular order.
std::vector<any::string> list_directory(const io::path& folder);

// Whether both paths name the same existing file or folder; false when
// either names nothing.
bool same_entry(const io::path& a, const io::path& b);

// The size of the file (following links).
std::uint64_t file_size(const io::path& p);

// The entry's modification time, attribute bits and, on POSIX, permission
// bits (following links); attributes there say archive for a file and
// read-only where the owner may not write.
item_metadata read_metadata(const io::path& p);
void set_modified_time(const io::path& p, file_time modified);
// Lets everyone who may read the file run it (nothing on Windows).
void allow_execution(const io::path& p);

// Creates the folder; raises when it cannot, also when the name is taken.
void create_directory(const io::path& p);
// Creates the folder and every missing one above it; nothing to do when
// it exists.
void create_directories(const io::path& p);
// Moves a file or folder; an existing file at `to` is replaced.
void rename(const io::path& from, const io::path& to);
// Removes the entry and, for a folder, everything below it; a link is
// removed, not followed. Nothing to do when `p` names nothing.
void remove_tree(const io::path& p);

// The length of a file name as the system counts it against its limit:
// UTF-16 units on Windows, bytes of the narrow text elsewhere.
std::size_t name_length(const any::string& name);

io::path current_directory();
// `p` if it is absolute, else the current folder joined with it.
io::path absolute(const io::path& p);

// A path from the system's own text (a command line argument, say):
// narrow text in the system's encoding, or wide text. Dots stay.
io::path from_native(const std::string& text);
io::path from_native(const std::wstring& text);
// Whether a path's first component names a drive: a drive designator
// ("C:") on Windows; never elsewhere.
bool is_drive(const any::string& first_component);

}  // namespace io
