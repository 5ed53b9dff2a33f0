// A drive designator: one letter and a colon ("C:"), the first component of
// a path on a Windows drive. Any other text before a colon ("1:", "ab:")
// is no drive; on Windows such a colon names a stream of a file instead.
#pragma once

#include <string_view>

namespace any {

constexpr bool is_drive_designator(std::u16string_view w) noexcept {
    return w.size() == 2 && w[1] == u':' && ((w[0] >= u'A' && w[0] <= u'Z') || (w[0] >= u'a' && w[0] <= u'z'));
}

// Whether the text starts with one: "C:", "C:x" (relative to the drive's
// current folder) or "C:\x".
constexpr bool starts_with_drive_designator(std::u16string_view w) noexcept {
    return is_drive_designator(w.substr(0, 2));
}

}  // namespace any
