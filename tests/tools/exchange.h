// Two entries of one folder trading names in one step, as a racing process
// does it: at every moment each name is one of the two, never missing.
#pragma once

#include <string>

namespace velmora::test {

// False when the system cannot (or either entry is gone).
bool exchange_entries(const std::string& a, const std::string& b);

}  // namespace velmora::test
