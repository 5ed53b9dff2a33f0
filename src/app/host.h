// What the program asks of the system about itself.
#pragma once

#include <cstdint>

#include "any/string.h"

namespace velmora::self::host {

// Done first, before anything else is loaded: the program never loads a
// library from its own folder (where a downloaded stub usually runs).
void harden();

// The executable's own full file name, and the current directory; never
// shortened to a fixed limit.
any::string module_path();
any::string current_directory();

// The origin mark of downloaded files: copies the executable's own mark to
// `path` when the executable has one. Keeps the file's modification time.
// Missing marks and file systems without them are not errors.
void copy_origin_mark(const any::string& executable, const any::string& path);

// Why the system refused to make a folder, from its error number: the
// user may not write there (or the medium is read-only), the name is one
// the system does not take, or anything else.
enum class refusal { other, denied, bad_name };
refusal refusal_of(std::uint32_t system_error);

}  // namespace velmora::self::host
