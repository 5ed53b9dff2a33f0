// The data of chosen files to standard output: velk cat, and velk extract
// with -O (--to-stdout).
#pragma once

#include <string>
#include <vector>

#include "arguments.h"

namespace velk {

// Writes the data forks of the files that `patterns` select (all when
// there are none) from `archive` to standard output. `args` gives the
// passphrase and thread options.
int write_to_stdout(const arguments& args, const std::string& archive, const std::vector<std::string>& patterns);

int cat_command(const std::vector<std::string>& words);

}  // namespace velk
