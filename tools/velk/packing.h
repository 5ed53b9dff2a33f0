// What velk create and velk update share to pack files from disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "any/string.h"
#include "format/velk/writer/archive_builder.h"
#include "io/path.h"
#include "un/thread.h"

namespace velk {

class progress_meter;

// What creation met that changed what it stored: files cut or padded
// because they changed while they were read. Sources run on the builder's
// workers, so they only record; the writing thread tells.
class creation_problems {
public:
    bool strict = false;  // the first problem ends the run

    void changed(std::string warning);
    std::uint64_t count() const;
    // Warns of what was recorded since the last call, in the order met.
    void tell(progress_meter& meter);

private:
    mutable un::lock lock_;
    std::vector<std::string> untold_;
    std::uint64_t count_ = 0;
};

// Copies a file's fork (its data, or the companion file that holds its
// resource fork) into the archive as its block asks for it: exactly the
// `size` bytes it had when examined. Called on the builder's workers, so
// it touches no meter: verbose lines come from the builder's on_fork.
format::velk::archive_builder::source file_source(io::path path, std::uint64_t size, creation_problems& problems);

// The name as the archive stores it: one component on every system. A
// backslash (a separator on Windows) and the colon of a drive designator
// become "_"; empty when the name is only dots and blanks, which no
// extractor takes.
std::string stored_name(const any::string& stored);

}  // namespace velk
