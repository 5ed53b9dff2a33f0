// The tree that velk create packs: its operands walked in catalog order,
// folders before what they hold, names sorted within each folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/path.h"

namespace velk {

// One folder or file to archive, in the order of its catalog entry.
struct input_entry {
    io::path source;
    bool directory = false;
    std::uint64_t parent = 0;  // index + 1 of the folder entry, 0 at the top
    std::optional<io::path> resource;
};

class input_tree {
public:
    // resource_forks: a file "name.rsrc" beside "name" travels as name's
    // resource fork. Entries that are the same file as one of `skip` (the
    // archive being written) are left out.
    input_tree(bool resource_forks, std::vector<io::path> skip, bool strict = false)
        : resource_forks_(resource_forks), strict_(strict), skip_(std::move(skip)) {}

    // Adds an operand as the user gave it; "dir/" and "." stand for their
    // contents. Raises tool_error for an operand that names nothing,
    // io::exception when the system cannot list a folder. An entry found
    // below an operand that cannot be archived (a dangling link) is left
    // out with a message ("skipped PATH: why"), or raises when strict.
    void add_operand(const io::path& operand);

    // Leaves `p` out with a message naming it and why; raises tool_error
    // instead when strict.
    void skip(const io::path& p, const std::string& reason);

    std::vector<input_entry> entries;
    std::uint64_t skipped_entries = 0;

private:
    std::optional<io::path> resource_of(const io::path& file) const;
    bool skipped(const io::path& p) const;
    void add(const io::path& p, bool directory, std::uint64_t parent);
    void add_children(const io::path& folder, std::uint64_t parent);

    bool resource_forks_;
    bool strict_;
    std::vector<io::path> skip_;
};

}  // namespace velk
