// The destination folder as people give it: the text cleaned of what a
// paste or a slip of the finger adds, and the folder made, with a sentence
// that says why when it cannot be.
#pragma once

#include <string>
#include <vector>

#include "any/string.h"
#include "io/path.h"

namespace velmora::self::destination {

// Blanks around the text and one pair of surrounding quotes removed (on
// Windows "" only, as Explorer's "Copy as path" adds them; elsewhere '' too),
// and on Windows the trailing spaces and dots of every name, which the
// system drops when it makes the folder and then finds nothing under the
// name typed. Empty when nothing is left.
any::string cleaned(const any::string& text);

// The folders a run made for its destination, outermost first.
struct made_folders {
    std::vector<io::path> paths;
    // Removes those that are still empty, innermost first; never raises.
    void remove_empty() noexcept;
};

// Makes `folder` and every missing one above it, noting each in `made`.
// Returns "" when the folder is there, else a sentence for people ("The
// drive Q: does not exist.", "You cannot write in /srv.") and the folders
// this call made are removed again. With `raise`, the file system's error
// is raised instead of the sentence.
std::string make(const any::string& folder, made_folders& made, bool raise = false);

}  // namespace velmora::self::destination
