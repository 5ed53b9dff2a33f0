// The program's entry, behind the platform's own main function.
#pragma once

#include <string_view>

namespace velmora::self {

// Quiet mode: the command-line tail is exactly "-q", nothing more or less.
bool is_quiet(std::string_view tail) noexcept;

// Extracts the archive appended to the running executable and returns the
// process exit code (0 done, 1 cancelled, 2 failed and shown, 3 anything
// else). The one place that catches for good.
int run_program(bool quiet);

}  // namespace velmora::self
