// The program's entry, behind the platform's own main function.
#pragma once

#include "app/command_line.h"

namespace velmora::self {

// Does what the command line asks (by default: extracts the archive
// appended to the running executable) and returns the process exit code
// (0 done, 1 cancelled, 2 failed and shown or a command line not
// understood, 3 anything else). The one place that catches for good.
int run_program(const command_line& line);

}  // namespace velmora::self
