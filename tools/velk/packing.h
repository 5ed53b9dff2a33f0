// What velk create and velk update share to pack files from disk.
#pragma once

#include <string>

#include "any/string.h"
#include "format/velk/writer/archive_builder.h"
#include "io/path.h"

namespace velk {

// Copies a file's fork (its data, or the companion file that holds its
// resource fork) into the archive as its block asks for it. Called on the
// builder's workers, so it touches no meter: verbose lines come from the
// builder's on_fork.
format::velk::archive_builder::source file_source(io::path path);

// The name as the archive stores it: one component on every system. A
// backslash (a separator on Windows) and the colon of a drive designator
// become "_"; empty when the name is only dots and blanks, which no
// extractor takes.
std::string stored_name(const any::string& stored);

}  // namespace velk
