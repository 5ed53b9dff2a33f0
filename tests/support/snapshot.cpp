/*
 * Turns a folder tree into a sorted map of relative paths and descriptions, so that two trees
 * compare with == whatever order the file system lists them in.
 */
#include "snapshot.h"

#include "temp_dir.h"

namespace velmora::test {

std::string contents_of(const std::filesystem::directory_entry& e) {
    return e.is_directory() ? "/" : read_file(e.path());
}

std::string summary(const std::string& contents, std::size_t limit) {
    if (contents.size() <= limit) return contents;
    // std::hash may differ between standard libraries, so compare summaries only with each other.
    return std::to_string(contents.size()) + " bytes #" + std::to_string(std::hash<std::string>()(contents));
}

tree_map snapshot(const std::filesystem::path& root,
                  const std::function<std::string(const std::filesystem::directory_entry&)>& describe) {
    tree_map found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        found[e.path().lexically_relative(root).generic_string()] = describe(e);
    return found;
}

}  // namespace velmora::test
