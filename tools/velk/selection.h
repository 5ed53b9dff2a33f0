// Patterns over stored paths: the globs of --exclude and of the paths that
// extract and list take. A stored path's components are joined by '/'.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velk {

// '*' and '?' stay within one component, "**" crosses folders ("a/**/b"
// matches "a/b" too), "[...]" is a class ("[!...]" its complement).
bool glob_match(std::u16string_view pattern, std::u16string_view path);

// A pattern from the command line as a stored path: separators made '/',
// "." components and a trailing separator dropped.
std::u16string pattern_of(const std::string& text);

// What extract and list take: every pattern selects the paths it matches
// and all that lies below them. No pattern selects everything.
class selection {
public:
    explicit selection(const std::vector<std::string>& texts);

    bool everything() const noexcept { return patterns_.empty(); }
    // Whether `path` or a folder above it is matched; records which
    // patterns were used.
    bool selects(std::u16string_view path);
    // Raises tool_error naming the first pattern that matched nothing.
    void check_all_used() const;

private:
    struct pattern {
        std::string text;
        std::u16string glob;
        bool used = false;
    };
    std::vector<pattern> patterns_;
};

// --exclude: a pattern without '/' is matched against each name, one with
// '/' against the whole stored path.
class exclusion {
public:
    explicit exclusion(const std::vector<std::string>& texts);
    bool excludes(std::u16string_view path) const;

private:
    std::vector<std::u16string> patterns_;
};

}  // namespace velk
