// Keeping the files of a failed block, as "<name>.broken": only the tool
// offers it, so it lives apart from the rest of extraction.
#include <string>
#include <utility>

#include "format/velk/archive.h"
#include "format/velk/detail/disk_target.h"
#include "io/exception.h"
#include "io/file_system.h"

namespace format::velk {

disk_target::disk_target(io::directory& destination, client* callbacks, keep_broken_t, entry_selection selected)
    : disk_target(destination, callbacks, &disk_target::keep_broken_files, std::move(selected)) {}

// Runs through the member pointer that the constructor hands on. The rename handler inside covers
// one file; the outer one swallows whatever else is thrown, and the note is then not set.
void disk_target::keep_broken_files() noexcept {
    try {
        std::size_t done = 0;
        io::path first;
        for (const begun_file& f : block_files_) {
            io::path p = path_of(f.folder);
            p.append(f.name);
            // p keeps the name on disk while kept gets the new one: "a.txt" becomes
            // "a.txt.broken", and changes further if that name is taken.
            io::item kept(p);
            kept.path().last() += any::string(u".broken");
            kept.resolve_name_conflict(conflict_limit);
            try {
                io::rename(p, kept.path());
            } catch (const io::exception&) {
                // A file that cannot be renamed keeps its old name, is not counted and stays in
                // its folder's record.
                continue;
            }
            f.folder->files.erase(f.name.wide());
            if (done++ == 0) first = kept.path();
        }
        // With none renamed the note reads "Kept 0 incomplete or unchecked files as <name>.broken"
        // and names no first file.
        failure_note_ = "Kept " + std::to_string(done) + " incomplete or unchecked " + (done == 1 ? "file" : "files") +
                        " as <name>.broken" + (done == 0 ? "" : ", the first: " + text_of(first));
    } catch (...) {
    }
}

walk_totals archive::walk_keeping_broken(io::directory& destination, const entry_selection& selected) {
    disk_target target(destination, callbacks(), disk_target::keep_broken, selected);
    return walk_into(target);
}

}  // namespace format::velk
