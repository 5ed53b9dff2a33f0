#include "io/item.h"

#include <algorithm>
#include <string>

#include "any/drive_designator.h"
#include "any/string_fallback.h"
#include "io/exception.h"
#include "io/numbered_name.h"
#include "io/platform_internal.h"
#include "io/detail/create_repairing.h"
#include "io/detail/system_error.h"

namespace io {

namespace {
// Only empty components: what a leading separator (or two) leaves as the
// parent of an item at the root, which always exists.
bool names_root(const io::path& p) {
    for (const any::string& c : p.components())
        if (!c.empty()) return false;
    return true;
}

// A drive designator alone ("C:") names the drive's current folder.
bool names_drive(const io::path& p) {
    return p.size() == 1 && any::is_drive_designator(p.last().wide());
}
}  // namespace

item::~item() = default;

file::~file() = default;

bool item::create(bool) { throw io::exception("cannot be created generically", "io::item", 0); }

void item::remove(bool raise) {
    if (is_directory()) {
        directory(path_).remove(raise);
    } else {
        file(path_).data().remove(false);
    }
}

bool item::exists() const {
    // A name that the system takes for another place (a stream of another
    // file, a device, the name without its trailing dots) names no item of
    // its own: what the system finds there is not this item.
    bool directory = false;
    return !path_.empty() && !name_needs_early_repair() && platform::query(path_, directory);
}

bool item::is_directory() const {
    bool directory = false;
    return !path_.empty() && platform::query(path_, directory) && directory;
}

bool item::create_with_parent() {
    // The parent is a place the caller named (the destination, a folder
    // made before): whatever the system finds there will do, even where its
    // name would not do for an item of the archive ("C:\out." is "C:\out").
    bool renamed = false;
    bool directory_found = false;
    const io::path parent = path_.parent();
    if (path_.size() >= 2 && !exists() && !names_root(parent) && !platform::query(parent, directory_found))
        renamed = directory(parent).create(false);
    return create(false) || renamed;
}

bool item::repair_names() {
    // Only the item's own name: the components above it name places that
    // exist already (the destination, folders made before), and repairing
    // a drive designator's colon would send the item elsewhere.
    if (path_.empty()) return false;
    bool changed = false;
    for (char16_t& unit : path_.last().wide()) {
        if (!any::detail::file_name_may_hold(unit)) {
            unit = u'_';
            changed = true;
        }
    }
    if (platform::repair_reserved_name(path_.last().wide())) changed = true;
    return changed;
}

bool item::name_needs_early_repair() const {
    if (path_.empty() || names_drive(path_)) return false;
    for (char16_t unit : path_.last().wide())
        if (platform::addresses_elsewhere(unit)) return true;
    std::u16string name = path_.last().wide();
    return platform::repair_reserved_name(name);
}

bool item::resolve_name_conflict(unsigned limit) {
    if (!exists()) return false;
    const any::string name = path_.last();
    // The path keeps each name tried, the last one when none is free.
    const auto free = [this](const any::string& candidate) {
        path_.last() = candidate;
        return !exists();
    };
    if (first_free_name(name, free, limit)) return true;
    raise_about("cannot resolve name conflict for ", path_, "", "io::item");
}

void item::store_metadata() const {
    if (!exists()) return;
    try {
        platform::store_metadata(path_, metadata);
    } catch (...) {
    }
}

bool file::create(bool replace) { return data_.create(replace); }

void file::remove(bool) { data_.remove(false); }

bool file::any_fork_exists() const { return data_.exists() || info_.exists() || resource_.exists(); }

bool directory::create(bool) {
    if (path().empty() || exists()) return false;
    const auto attempt = [this] { return platform::create_directory(path()); };
    const auto taken = [this] { return exists(); };
    const auto shown = [this] { return path(); };
    return detail::create_repairing(*this, attempt, taken, shown, "io::directory").repaired;
}

void directory::remove(bool raise) {
    if (platform::remove_directory(path()) || !raise) return;
    raise_about("cannot delete ", path(), "", "io::directory");
}

}  // namespace io
