// --list and --check: what `velk list` and `velk test` say of the archive,
// by the stub alone.
#pragma once

#include <string>

namespace velmora::self {

class extraction;

// Both walk on from the reader's opening. The listing is `velk list`'s plain
// one (names only when `quiet`); the check decodes every block into nothing
// and returns "NAME: everything is OK (...)" or what it could not check.
std::string list_archive(extraction& run, bool quiet);
std::string check_archive(extraction& run, const std::string& name);

}  // namespace velmora::self
