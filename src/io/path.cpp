/*
 * Both ways of parsing share one splitting loop and differ only in the separators they pass to it;
 * joining then writes a single platform separator, so mixed ones come out uniform.
 */
#include "io/path.h"

namespace io {

path::path(const any::string& text, bool drop_dots) { split(text, drop_dots, separators); }

path::path(const path& other) = default;

path& path::operator=(const path& other) = default;

path path::from_system(const any::string& text, bool drop_dots) {
    path p;
    p.split(text, drop_dots, system_separators);
    return p;
}

void path::split(const any::string& text, bool drop_dots, const char16_t* separators_used) {
    const std::u16string& t = text.wide();
    // Without this return, empty text would give one empty component instead of none.
    if (t.empty()) return;
    std::size_t pos = 0;
    for (;;) {
        std::size_t sep = t.find_first_of(separators_used, pos);
        // The last piece keeps npos as its length, meaning up to the end, so "a/" gives "a" and an
        // empty component.
        std::size_t n = sep == std::u16string::npos ? sep : sep - pos;
        if (!drop_dots || t.compare(pos, n, u".") != 0) components_.push_back(text.substr(pos, n));
        if (sep == std::u16string::npos) break;
        pos = sep + 1;
    }
}

any::string path::text() const {
    any::string joined;
    for (std::size_t i = 0; i < components_.size(); ++i) {
        if (i > 0) joined += separator;
        joined += components_[i];
    }
    return joined;
}

path path::parent() const {
    path p;
    // The size test also keeps end() - 1 off an empty vector.
    if (components_.size() > 1) p.components_.assign(components_.begin(), components_.end() - 1);
    return p;
}

path& path::append(const any::string& component) {
    components_.push_back(component);
    return *this;
}

}  // namespace io
