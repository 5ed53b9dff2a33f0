// What a folder holds, as a map that compares and prints readably.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace velmora::test {

using tree_map = std::map<std::string, std::string>;

// A file's contents; "/" for a folder.
std::string contents_of(const std::filesystem::directory_entry& e);

// `contents` as they are up to `limit` bytes; longer ones by size and hash,
// so that a failure prints readably.
std::string summary(const std::string& contents, std::size_t limit);

// Relative path ("a/b.txt") -> describe(entry), for everything below root.
tree_map snapshot(const std::filesystem::path& root,
                  const std::function<std::string(const std::filesystem::directory_entry&)>& describe = contents_of);

}  // namespace velmora::test
