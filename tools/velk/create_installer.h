// The installer settings of velk sfx (--title, --message, --destination,
// --run, --temporary) from the command line.
#pragma once

#include "arguments.h"
#include "format/velk/settings.h"

namespace velk {

// Raises usage_error when they are given for a plain archive, when
// --temporary comes without --run, or when a value cannot be stored.
format::velk::installer_settings read_installer_settings(const arguments& args, bool sfx);

}  // namespace velk
