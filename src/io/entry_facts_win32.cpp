// Windows entry facts: the kind and the time; no owners by number, and no
// link text (velk on Windows follows links as it packs).
#include "io/entry_facts.h"
#include "io/exception.h"
#include "io/metadata.h"

namespace io {

entry_facts facts_of(const io::path& p, bool follow_links) {
    entry_facts f;
    f.kind = kind_of(p, follow_links);
    if (f.kind != entry_kind::missing && f.kind != entry_kind::link) f.modified = read_metadata(p).modified;
    return f;
}

any::string link_target(const io::path& p) {
    throw io::exception("cannot read the link \"" + any::message_text(p.text()) + "\": links are not read on this system",
                        "io::file_system", 0);
}

std::string user_name(std::uint32_t) { return {}; }
std::string group_name(std::uint32_t) { return {}; }
std::optional<std::uint32_t> user_id(const std::string&) { return std::nullopt; }
std::optional<std::uint32_t> group_id(const std::string&) { return std::nullopt; }

std::vector<std::pair<std::string, std::string>> read_extended_attributes(const std::string&, bool) { return {}; }

bool running_as_root() noexcept { return false; }
std::uint32_t creation_mask() noexcept { return 0; }

}  // namespace io
