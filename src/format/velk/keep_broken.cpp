// Keeping the files of a failed block, as "<name>.broken": only the tool
// offers it, so it lives apart from the rest of extraction.
#include <optional>
#include <string>
#include <utility>

#include "format/velk/archive.h"
#include "format/velk/detail/disk_target.h"
#include "io/exception.h"
#include "io/file_system.h"
#include "io/numbered_name.h"

namespace format::velk {

disk_target::disk_target(io::folder destination, client* callbacks, keep_broken_t, entry_selection selected)
    : disk_target(std::move(destination), callbacks, &disk_target::keep_broken_files, std::move(selected)) {
    // What could be decoded is kept: the blocks after a damaged one too.
    go_on_ = true;
}

void disk_target::keep_broken_files() noexcept {
    try {
        std::size_t done = 0, kept = 0;
        io::path first;
        for (const begun_fork& f : block_files_) {
            if (f.replaces) ++kept;
            if (f.temporary.wide().empty()) continue;
            const io::folder& h = handle(f.folder);
            // A rename that never replaces: a name taken meanwhile is
            // skipped for the next number.
            any::string name = f.name + any::string(u".broken");
            bool renamed = false;
            try {
                const auto take = [&](const any::string& candidate) { return h.rename(f.temporary, h, candidate, false); };
                if (!(renamed = take(name))) {
                    if (std::optional<any::string> numbered = io::first_free_name(name, take)) {
                        name = *std::move(numbered);
                        renamed = true;
                    }
                }
            } catch (const io::exception&) {
            }
            if (!renamed) {
                try {
                    h.remove_file(f.temporary);
                } catch (const io::exception&) {
                }
            } else if (done++ == 0) {
                first = path_of(f.folder, name);
            }
            if (f.previous != nullptr)
                f.folder->files.insert_or_assign(f.name.wide(), f.previous);
            else
                f.folder->files.erase(f.name.wide());
        }
        // The note tells of the first failed block (the one its error names).
        if (!failure_note_.empty()) return;
        failure_note_ = "Kept " + std::to_string(done) + " incomplete or unchecked " + (done == 1 ? "file" : "files") +
                        " as <name>.broken" + (done == 0 ? "" : ", the first: " + text_of(first));
        if (kept != 0)
            failure_note_ += kept == 1 ? "; the existing file was kept as it was" : "; existing files were kept as they were";
    } catch (...) {
    }
}

walk_totals archive::walk_keeping_broken(io::folder destination, const entry_selection& selected) {
    disk_target target(std::move(destination), callbacks(), disk_target::keep_broken, selected);
    return walk_into(target);
}

}  // namespace format::velk
