// Starting inputs for the fuzz targets, made in code with the writer and the
// encoders, so that they follow the format as it is built today: every
// element kind, each codec, the ciphers, the filters and their chains.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::fuzz {

// The seeds of one target (by its name without the "fuzz_" prefix); none
// for a name it does not know.
std::vector<std::string> seeds(std::string_view target);

// The passphrase of the seeds' encrypted archives; the extraction target
// answers every question with it.
inline constexpr std::string_view seed_passphrase = "fuzz";

}  // namespace velmora::fuzz
