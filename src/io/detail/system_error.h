// The one way in which the file system layer reports a failed system call.
#pragma once

#include <cstdint>
#include <string>

#include "io/path.h"

namespace io {

// Reads the last system error and raises io::exception with
//   what "<path>"; <number> <system text>
// (the system text without its trailing line breaks and full stops).
// Returns without raising when the error is the broken-pipe one: the
// operation then returns what it has.
void throw_system_error(const io::path& p, const std::string& what, const std::string& where);

// The same for a known error number and system text.
void raise_system_error(std::uint32_t code, std::string system_text, const io::path& p,
                        const std::string& what, const std::string& where);

}  // namespace io
