/*
 * Composes the sentence that reports an extraction's file count and folder.
 */
#include "app/ending.h"

#include "any/visible.h"

namespace velmora::self::ending {

std::string summary(std::uint64_t files, const any::string& folder) {
    // Only 1 is singular; 0 gives "0 files".
    return "Extracted " + std::to_string(files) + (files == 1 ? " file" : " files") + " to " +
           any::visible(any::message_text(folder)) + ".";
}

}  // namespace velmora::self::ending
