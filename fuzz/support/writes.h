// Hands bytes to an output in pieces of the sizes the fuzzer picks, through
// every way of writing: write, put and fill (for runs of one byte).
#pragma once

#include <string_view>

#include "fuzz_support.h"
#include "stream/output.h"

namespace velmora::fuzz {

void write_in_pieces(stream::output& out, std::string_view bytes, choices& sizes);

}  // namespace velmora::fuzz
