/*
 * Holds the filters' destructors; none of them touches the attached stream.
 */
#include "stream/filter.h"

namespace stream {

filter_input::~filter_input() = default;

passthrough_input::~passthrough_input() = default;

filter_output::~filter_output() = default;

}  // namespace stream
