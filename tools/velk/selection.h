// Patterns over stored paths: the globs of --exclude and of the paths that
// extract and list take. A stored path's components are joined by '/'.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velk {

// '*' and '?' stay within one component, "**" crosses folders ("a/**/b"
// matches "a/b" too), "[...]" is a class ("[!...]" its complement). A match
// costs at most the pattern's length times the path's, and a long one stops
// at a cancellation (un::cancelled).
bool glob_match(std::u16string_view pattern, std::u16string_view path);

// A pattern read once, for many paths.
class glob {
public:
    explicit glob(std::u16string_view pattern);
    bool matches(std::u16string_view path) const { return run(path, false); }
    // Whether it matches `path` or a folder above it, in one pass.
    bool matches_here_or_above(std::u16string_view path) const { return run(path, true); }

private:
    struct token {
        enum kind_t { literal, one_character, character_class, any_units, any_folders } kind;
        char16_t unit;   // of a literal
        std::size_t at;  // of a class: where its '[' is in the pattern
    };
    bool run(std::u16string_view path, bool or_above) const;

    std::u16string pattern_;
    std::vector<token> tokens_;
};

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
        velk::glob glob;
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
    struct pattern {
        velk::glob glob;
        bool whole_path;
    };
    std::vector<pattern> patterns_;
};

}  // namespace velk
