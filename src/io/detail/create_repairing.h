// Creation of an item's file or folder under a name the system takes: try,
// repair the name, number it when the repaired name is taken, try again.
// The files (a fork's create) and the folders (a directory's) follow it.
#pragma once

#include <cstdint>

#include "io/detail/system_error.h"
#include "io/item.h"
#include "io/numbered_name.h"
#include "io/platform_internal.h"

namespace io::detail {

struct creation {
    bool repaired = false;  // the item's name had to be repaired
    bool numbered = false;  // and the repaired name was taken
};

// `attempt` makes one system call that creates what the item's path names
// and says whether it succeeded (the system's error stays set when not); a
// name that the system would take for another place is repaired before the
// first attempt. `taken` says whether the repaired name is in use. After a
// second failure the item gets its path back and "cannot create" is raised
// from `where` about the path that `shown` gives then.
template <class Attempt, class Taken, class Shown>
creation create_repairing(item& it, Attempt&& attempt, Taken&& taken, Shown&& shown, const char* where) {
    creation result;
    if (!it.name_needs_early_repair() && attempt()) return result;
    const io::path saved = it.path();
    result.repaired = it.repair_names();
    if (result.repaired && taken()) {
        it.resolve_name_conflict(conflict_limit);
        result.numbered = true;
    }
    if (attempt()) return result;
    const std::uint32_t code = platform::last_error();
    it.path() = saved;
    raise_system_error(code, platform::error_text(code), shown(), "cannot create", where);
    return {};
}

}  // namespace io::detail
