/*
 * Turns the platform layer's success flags into plain results or io::exception for examining,
 * listing, creating and deleting entries. A failed platform call leads to fail_in_file_system,
 * which reads the last system error, so nothing that could change that error may run in between.
 * kind_of is the base on which the link check, folder creation and tree removal decide what to do;
 * same_entry answers false instead of raising.
 */
#include "io/file_system.h"

#include <string>

#include "io/exception.h"

#include "io/platform_internal.h"
#include "io/detail/system_error.h"

namespace io {

namespace {
constexpr const char* where = "io::file_system";
}  // namespace

// The error number is fetched before any text is built, since later calls could replace it.
void fail_in_file_system(const io::path& p, const char* what) {
    std::uint32_t code = platform::last_error();
    raise_system_error(code, platform::error_text(code), p, what, where);
    // raise_system_error returns only for a broken pipe, which no call
    // here gives; never return silently all the same.
    throw io::exception(what, where, code);
}

entry_kind kind_of(const io::path& p, bool follow_links) {
    entry_kind kind = entry_kind::missing;
    if (p.empty()) return kind;
    if (!platform::kind_of(p, follow_links, kind)) fail_in_file_system(p, "cannot examine");
    return kind;
}

// `p` must begin with the components of `root`: only their number is used, they are not compared.
// With root "out" and p "out/a/b", the loop looks at "out/a", and at "out/a/b" only with
// including_last. For an empty path nothing is subtracted, as the unsigned size would wrap.
void refuse_links_below(const io::path& root, const io::path& p, bool including_last) {
    const std::size_t end = including_last ? p.size() : p.size() - (p.empty() ? 0 : 1);
    io::path prefix = root;
    for (std::size_t i = root.size(); i < end; ++i) {
        prefix.append(p.components()[i]);
        if (kind_of(prefix, false) != entry_kind::link) continue;
        raise_about("", prefix, " is a link; not followed", where);
    }
}

std::vector<any::string> list_directory(const io::path& folder) {
    std::vector<any::string> names;
    if (!platform::list_directory(folder, names)) fail_in_file_system(folder, "cannot list");
    return names;
}

bool same_entry(const io::path& a, const io::path& b) {
    std::uint64_t device_a = 0, entry_a = 0, device_b = 0, entry_b = 0;
    return platform::identity(a, device_a, entry_a) && platform::identity(b, device_b, entry_b) &&
           device_a == device_b && entry_a == entry_b;
}

void create_directories(const io::path& p) {
    io::path prefix;
    for (const any::string& c : p.components()) {
        // For "a/b/c" this is "a", then "a/b", then "a/b/c". Links are followed, so a link to an
        // existing folder serves as a parent.
        prefix.append(c);
        // Empty components stand for the root ("/a", "\\server") or a
        // doubled separator; a drive ("C:") exists or fails below.
        if (c.empty() || kind_of(prefix, true) != entry_kind::missing) continue;
        if (platform::create_directory(prefix)) continue;
        // Made by someone else meanwhile: as good.
        std::uint32_t code = platform::last_error();
        if (kind_of(prefix, true) == entry_kind::directory) continue;
        // kind_of made system calls of its own, so the error of the failed creation is put back
        // for fail_in_file_system to read.
        platform::set_last_error(code);
        fail_in_file_system(prefix, "cannot create");
    }
}

void remove_tree(const io::path& p) {
    // Links are not followed here, so a link to a folder is not listed but goes to remove_entry
    // below.
    entry_kind kind = kind_of(p, false);
    if (kind == entry_kind::missing) return;
    if (kind == entry_kind::directory) {
        // The names are collected in full before the first deletion, and the folder itself goes
        // last, once it has been emptied.
        for (const any::string& name : list_directory(p)) remove_tree(io::path(p).append(name));
        if (!platform::remove_directory(p)) fail_in_file_system(p, "cannot delete");
        return;
    }
    if (!platform::remove_entry(p)) fail_in_file_system(p, "cannot delete");
}

}  // namespace io
