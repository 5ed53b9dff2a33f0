// A file system path as a list of Unicode components.
//
// Parsing splits on both backslash and slash, on every platform (the rule
// for names inside an archive); from_system splits only where the system
// does. Joining uses the platform's own separator (backslash on Windows,
// slash elsewhere).
// A drive designator ("C:") is an ordinary component, a leading separator
// gives an empty first component, and the empty path has no components.
#pragma once

#include <cstddef>
#include <vector>

#include "any/string.h"

namespace io {

class path {
public:
    // The characters that split a text into components; the first one of
    // `separator` joins them.
    static constexpr char16_t separators[] = u"\\/";
#ifdef _WIN32
    static constexpr char16_t separator = u'\\';
#else
    static constexpr char16_t separator = u'/';
#endif
    // What separates the components of a path the system or the user
    // gives: on POSIX a backslash is a character of a name.
#ifdef _WIN32
    static constexpr char16_t system_separators[] = u"\\/";
#else
    static constexpr char16_t system_separators[] = u"/";
#endif

    path() = default;
    // Copies out of line: one copy of the vector's copy in the program.
    path(const path& other);
    path& operator=(const path& other);
    path(path&&) noexcept = default;
    path& operator=(path&&) noexcept = default;
    // drop_dots removes components that are exactly "." (for paths taken
    // from the user or the system); ".." and empty components stay.
    explicit path(const any::string& text, bool drop_dots = false);
    // A path from the system or the user (a command line, the current
    // folder): split on system_separators only.
    static path from_system(const any::string& text, bool drop_dots = false);

    // The components joined with the platform separator.
    any::string text() const;
    // All components but the last; empty when there is at most one.
    path parent() const;
    // Adds one component as it is, whatever characters it holds.
    path& append(const any::string& component);
    // The last component; the path must not be empty.
    any::string& last() { return components_.back(); }
    const any::string& last() const { return components_.back(); }

    const std::vector<any::string>& components() const noexcept { return components_; }
    std::vector<any::string>& components() noexcept { return components_; }
    bool empty() const noexcept { return components_.empty(); }
    std::size_t size() const noexcept { return components_.size(); }

    friend bool operator==(const path& a, const path& b) { return a.components_ == b.components_; }

private:
    void split(const any::string& text, bool drop_dots, const char16_t* separators_used);

    std::vector<any::string> components_;
};

}  // namespace io
