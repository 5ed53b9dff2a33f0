// The options and help texts of velk create and velk sfx.
#pragma once

#include <span>

#include "arguments.h"

namespace velk {

extern const std::span<const option_rule> create_options;
extern const char* const create_usage;
extern const char* const sfx_usage;
extern const char* const create_help;

}  // namespace velk
