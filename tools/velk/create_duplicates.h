// Two entries of one archive may not share a stored path: extraction
// would keep one of them and lose the other without a word.
#pragma once

#include <vector>

#include "create_inputs.h"

namespace velk {

// Raises tool_error naming the stored path and both sources.
void refuse_duplicates(const std::vector<input_entry>& entries);

}  // namespace velk
