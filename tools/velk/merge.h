// velk extract's staging folder and the move of what it holds into the
// destination, entry by entry, under the overwrite policy.
//
// Everything goes through folder handles opened without following links:
// the destination is opened once, the staging folder is made inside it
// (private until its contents have moved), and the two trees are walked
// side by side through io::folder_tree, so another process that swaps a
// folder for a link meanwhile makes one operation fail instead of sending
// it elsewhere, and a deep tree costs what a flat one of the same size
// costs.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "any/string.h"
#include "io/folder.h"
#include "io/path.h"

namespace velk {

enum class overwrite_policy { ask, all, never, rename };

// The hidden folder ".velk-extract-N" in the destination that the archive
// is extracted into first; removed, with whatever it still holds, when it
// goes out of scope.
class staging_area {
public:
    // Makes the destination (the whole chain: the user named it) and the
    // staging folder in it.
    explicit staging_area(const io::path& destination);
    staging_area(const staging_area&) = delete;
    staging_area& operator=(const staging_area&) = delete;
    ~staging_area();

    // The staging folder's path, for messages.
    io::path path() const;
    // The staging folder, opened again through the destination's handle
    // for the reader to extract into: never by its path, which another
    // process that may write in the destination could point elsewhere.
    io::folder open_staged();
    // Its folders (top: the staging folder) and the destination's (top:
    // the destination).
    io::folder_tree& staged() { return *staged_; }
    io::folder_tree& target() { return target_; }

private:
    io::folder_tree target_;
    any::string name_;
    std::optional<io::folder_tree> staged_;
};

class merger {
public:
    // `strip`: the staged tree's first levels of folders that are dropped
    // (--strip-components): the folders `strip` levels down are merged
    // into the destination's top, and what lies above them stays behind.
    merger(overwrite_policy p, bool verbose, bool quiet, std::uint64_t strip = 0)
        : policy_(p), verbose_(verbose), quiet_(quiet), strip_(strip) {}

    // Raises tool_error for a conflict the policy refuses; conflicts are
    // known before anything moves, so that a refusal leaves the
    // destination as it was.
    void check(staging_area& area);
    // Moves the staged entries into the destination.
    void merge(staging_area& area);

    // Existing entries kept in place of the archive's.
    std::uint64_t kept = 0;
    // Entries not moved because another program held the old one open.
    std::uint64_t in_use = 0;

private:
    overwrite_policy decide(const io::path& to);
    // The staged folders that the walks start from, each paired with the
    // destination's top (the staged top alone unless stripping).
    std::vector<io::folder_tree::node> roots(staging_area& area) const;
    // Gives the staged entry `name` its place `to` (its own name or a
    // numbered one) in `target`; false when `to` was taken meanwhile.
    bool place(const io::folder& from, const any::string& name, const io::folder& target, const any::string& to,
               const io::entry_status& staged, const io::path& shown, bool replace);

    overwrite_policy policy_;
    bool verbose_;
    bool quiet_;
    std::uint64_t strip_;
    std::optional<overwrite_policy> answer_all_;
};

}  // namespace velk
