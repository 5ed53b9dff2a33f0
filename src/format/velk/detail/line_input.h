// Reads one line of text straight from the stream below it, keeping nothing
// of its own: every byte it takes is taken from that stream.
#pragma once

#include <string>

#include "stream/filter.h"

namespace stream {

class line_input : public passthrough_input {
public:
    explicit line_input(input* source) : passthrough_input(source) {}

    // Skips leading carriage returns and line feeds, then returns the bytes
    // up to the next one (which is consumed) or the end of the stream.
    std::string read_line();
};

}  // namespace stream
