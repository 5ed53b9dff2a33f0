// How a run that got to its end, or was cancelled, tells what it did.
#pragma once

#include <cstdint>
#include <string>

#include "any/string.h"

namespace velmora::self::ending {

// "Extracted 41 files to C:\Games\Foo." ("1 file"); the folder as the
// system writes it, escaped for a terminal.
std::string summary(std::uint64_t files, const any::string& folder);

// The last word of a run with dialogs: a line on standard error on POSIX,
// a message box with OK on Windows.
void finished(const std::string& text);

// What a cancelled run took back ("Removed 2 empty folders this run had
// made."): a line on standard error on POSIX; nothing on Windows, where
// a Cancel is answered by silence.
void cancelled(const std::string& text);

}  // namespace velmora::self::ending
