// A test's file system path as the io layer takes it. Header-only, so that
// the support library needs no more than the base layer; a test that
// includes this links the io layer anyway.
#pragma once

#include <filesystem>

#include "any/string.h"
#include "io/path.h"

namespace velmora::test {

inline io::path to_path(const std::filesystem::path& p) {
    return io::path(any::string::from_narrow(p.string()), true);
}

}  // namespace velmora::test
