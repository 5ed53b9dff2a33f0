// The free numbered name for a name that is taken: every place that numbers
// names (folders and files the archive creates, a file velk extract keeps
// beside an old one, a kept broken file) numbers them alike.
#pragma once

#include <optional>

#include "any/string.h"

namespace io {

// How many numbers are tried before giving up.
inline constexpr unsigned conflict_limit = 999;

// `name` numbered n: stem_N.ext, the extension starting at the last dot
// ("archive.tar.gz" gives "archive.tar_1.gz"). Without a dot, or when the
// only dot is a hidden file's leading one, the whole name is the stem
// (".profile" gives ".profile_1"), so that the file stays hidden.
any::string numbered_name(const any::string& name, unsigned n);

// The first of numbered_name(name, 1) ... numbered_name(name, limit) that
// `take` accepts (it may claim the name as it looks); nothing when none.
template <class Take>
std::optional<any::string> first_free_name(const any::string& name, Take&& take, unsigned limit = conflict_limit) {
    for (unsigned n = 1; n <= limit; ++n) {
        any::string candidate = numbered_name(name, n);
        if (take(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace io
