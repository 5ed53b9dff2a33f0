// The one way in which the file system layer reports a failed system call.
#pragma once

#include <cstdint>
#include <string>

#include "io/path.h"

namespace io {

// Reads the last system error and raises io::exception with
//   what "<path>"; <number> <system text>
// (the path as message text, the system text without its trailing line
// breaks and full stops). The exception carries the path, the number, the
// operation that `what` names and whether `where` works on folders.
// Returns without raising when the error is the broken-pipe one: the
// operation then returns what it has.
void throw_system_error(const io::path& p, const std::string& what, const std::string& where);

// The same for a known error number and system text.
void raise_system_error(std::uint32_t code, std::string system_text, const io::path& p,
                        const std::string& what, const std::string& where);

// Raises io::exception with no system error: `what`, the path as message
// text, then `suffix`; it carries the path and the operation as above. One
// out-of-line site for the messages that name a path.
[[noreturn]] void raise_about(const char* what, const io::path& p, const char* suffix, const char* where);

// Raises io::exception from "io::file_system" for the last system error:
// `what` "<path>"; <number> <system text>.
[[noreturn]] void fail_in_file_system(const io::path& p, const char* what);

}  // namespace io
