/*
 * Inserts "_n" before the last extension: "a.tar.gz" with 3 gives "a.tar_3.gz", while ".profile"
 * gives ".profile_3".
 */
#include "io/numbered_name.h"

#include <string>

namespace io {

any::string numbered_name(const any::string& name, unsigned n) {
    const std::u16string& w = name.wide();
    const std::size_t last_dot = w.rfind(u'.');
    const std::size_t dot = last_dot == std::u16string::npos || last_dot == 0 ? w.size() : last_dot;
    // Ten digits hold any 32-bit number; they are gathered lowest first and appended in reverse.
    char16_t digits[10];
    std::size_t count = 0;
    for (unsigned rest = n; rest != 0; rest /= 10) digits[count++] = static_cast<char16_t>(u'0' + rest % 10);
    std::u16string numbered(w, 0, dot);
    numbered.push_back(u'_');
    while (count > 0) numbered.push_back(digits[--count]);
    numbered.append(w, dot);
    return any::string(std::move(numbered));
}

}  // namespace io
