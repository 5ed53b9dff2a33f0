// What a packer needs to know of an entry beyond its contents: which file
// it is (to find other names of it), its owner and mode, and for a
// symbolic link its text. Looked at without following a link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "any/string.h"
#include "io/file_system.h"
#include "io/metadata.h"
#include "io/path.h"

namespace io {

struct entry_facts {
    entry_kind kind = entry_kind::missing;
    std::uint64_t device = 0;  // with entry: which file it is
    std::uint64_t entry = 0;
    std::uint64_t links = 1;   // names the file has
    std::uint32_t mode = 0;    // permission, set-id and sticky bits
    std::uint32_t user = 0;
    std::uint32_t group = 0;
    file_time modified = unix_epoch;
    bool owned = false;        // the system gave user and group numbers
};

// The entry itself (a link is a link, unless follow_links); kind missing
// when there is none. Raises io::exception when the system cannot tell.
// On Windows only the kind and the time are known.
entry_facts facts_of(const io::path& p, bool follow_links = false);

// The text of the symbolic link `p`, as stored in it. Raises io::exception
// for anything else (and always on Windows).
any::string link_target(const io::path& p);

// Names of users and groups by number and back; empty or none when the
// system knows none (always on Windows).
std::string user_name(std::uint32_t id);
std::string group_name(std::uint32_t id);
std::optional<std::uint32_t> user_id(const std::string& name);
std::optional<std::uint32_t> group_id(const std::string& name);

// Whether the process runs as the superuser (never on Windows), and the
// permission bits it takes away from what it creates (its umask; 0 on
// Windows).
bool running_as_root() noexcept;
std::uint32_t creation_mask() noexcept;

}  // namespace io
