// The tree that velk create packs: its operands walked in catalog order,
// folders before what they hold, names sorted within each folder. An
// operand is stored under the path it was given by (relative: a leading
// separator and what comes up to a ".." are dropped), with the folders on
// its way; "dir/" and "." stand for their contents, stored at the top.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "io/path.h"
#include "selection.h"

namespace io {
class exception;
}

namespace velk {

// The system's reason in a failure's message ("Permission denied").
std::string reason_of(const io::exception& e);

// One folder or file to archive, in the order of its catalog entry.
struct input_entry {
    io::path source;
    any::string name;  // the stored name, one component
    bool directory = false;
    std::uint64_t parent = 0;  // index + 1 of the folder entry, 0 at the top
    std::optional<io::path> resource;
    bool link = false;  // a symbolic link, stored as one
};

class input_tree {
public:
    // resource_forks: a file "name.rsrc" beside "name" travels as name's
    // resource fork. Entries that are the same file as one of `skip` (the
    // archive being written) are left out.
    // Entries whose stored path `excluded` matches are left out with what
    // they hold.
    // dereference: symbolic links are followed (a link to a folder is
    // then skipped), instead of being stored as links.
    // no_recursion: a folder named is stored without what it holds.
    input_tree(bool resource_forks, std::vector<io::path> skip, bool strict = false, exclusion excluded = exclusion({}),
               bool dereference = false, bool no_recursion = false)
        : resource_forks_(resource_forks),
          strict_(strict),
          dereference_(dereference),
          no_recursion_(no_recursion),
          skip_(std::move(skip)),
          excluded_(std::move(excluded)) {}

    // Adds an operand as the user gave it, found below `base` (-C; empty:
    // the current folder) when it is relative. Raises tool_error for an
    // operand that names nothing,
    // io::exception when the system cannot list a folder. An entry found
    // below an operand that cannot be archived (a dangling link) is left
    // out with a message ("skipped PATH: why"), or raises when strict.
    void add_operand(const io::path& base, const io::path& operand);

    // Leaves `p` out with a message naming it and why; raises tool_error
    // instead when strict.
    void skip(const io::path& p, const std::string& reason);

    // After the last operand: one line for what repeated (paths named
    // again, paths stored without their leading / or ..).
    void finish();

    std::vector<input_entry> entries;
    std::uint64_t skipped_entries = 0;

private:
    std::optional<io::path> resource_of(const io::path& file) const;
    bool skipped(const io::path& p) const;
    void add(const io::path& p, const any::string& name, bool directory, std::uint64_t parent, bool link = false);
    void add_children(const io::path& folder, std::uint64_t parent);
    // The folder entry on an operand's way, made when it is not there yet.
    std::uint64_t way(const io::path& source, const any::string& name, std::uint64_t parent);
    std::u16string stored_path(const any::string& name, std::uint64_t parent) const;

    bool resource_forks_;
    bool strict_;
    bool dereference_;
    bool no_recursion_;
    std::uint64_t named_again_ = 0;  // paths that an earlier operand brought in already
    std::uint64_t made_relative_ = 0;  // operands stored without a leading / or ..
    std::map<std::u16string, std::uint64_t> by_path_;  // every entry by stored path, index + 1
    std::vector<bool> expanded_;  // by index: a folder whose contents were added
    std::vector<io::path> skip_;
    exclusion excluded_;
    std::vector<std::u16string> stored_;           // each entry's stored path
    std::map<std::u16string, std::uint64_t> ways_;  // folders by stored path, index + 1
};

}  // namespace velk
