/*
 * Decides which stored paths a command takes or leaves out. pattern_of() brings each command-line
 * text into the form of a stored path, and glob_match() compares the two, going back over the
 * possible lengths of each star by recursion. selection also accepts what lies below a matched
 * folder and remembers which patterns were used, so check_all_used() has to come after the paths
 * have gone through selects(). exclusion keeps no such record.
 */
#include "selection.h"

#include "io/file_system.h"
#include "io/path.h"
#include "tool.h"

namespace velk {

namespace {

bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }

// One character of `s` from `at`: a surrogate pair counts as one.
std::size_t character_length(std::u16string_view s, std::size_t at) {
    // A high surrogate in the last position counts as one unit, so callers do not step past the
    // end. The unit after it is not checked to be a low surrogate.
    return at + 1 < s.size() && is_high_surrogate(s[at]) ? 2 : 1;
}

std::uint32_t code_point(std::u16string_view s, std::size_t at) {
    // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (character_length(s, at) == 2) return 0x10000 + ((s[at] - 0xD800u) << 10) + (s[at + 1] - 0xDC00u);
    return s[at];
}

// A class "[...]" at the start of `p`: its length, 0 when it is not closed
// (then '[' is an ordinary character), and whether `c` is in it.
std::size_t class_at(std::u16string_view p, std::uint32_t c, bool& in) {
    std::size_t i = 1;
    bool negated = i < p.size() && (p[i] == u'!' || p[i] == u'^');
    if (negated) ++i;
    bool found = false;
    bool first = true;
    // A ']' right after the opening, or after the negation sign, is a member and does not close
    // the class: "[]a]" holds ']' and 'a'.
    while (i < p.size() && (p[i] != u']' || first)) {
        first = false;
        std::uint32_t low = code_point(p, i);
        i += character_length(p, i);
        std::uint32_t high = low;
        // A '-' just before the closing ']' is an ordinary member, so "[a-]" holds 'a' and '-',
        // while "[a-c]" is a range with both ends included.
        if (i + 1 < p.size() && p[i] == u'-' && p[i + 1] != u']') {
            high = code_point(p, i + 1);
            i += 1 + character_length(p, i + 1);
        }
        if (low <= c && c <= high) found = true;
    }
    if (i >= p.size()) return 0;
    in = found != negated;
    return i + 1;
}

}  // namespace

// Both views shrink from the front as units match, and the whole of `s` must be used up. A star
// tries the rest of the pattern at each possible position, so the time can grow steeply with the
// number of stars.
bool glob_match(std::u16string_view p, std::u16string_view s) {
    while (!p.empty()) {
        if (p.substr(0, 2) == u"**") {
            // A longer run of stars counts as one "**".
            std::size_t stars = p.find_first_not_of(u'*');
            std::u16string_view rest = stars == std::u16string_view::npos ? std::u16string_view() : p.substr(stars);
            if (rest.empty()) return true;
            // "**/" also stands for no folder at all.
            if (rest[0] == u'/' && glob_match(rest.substr(1), s)) return true;
            // i reaches s.size() so that the rest may also match an empty remainder.
            for (std::size_t i = 0; i <= s.size(); ++i)
                if (glob_match(rest, s.substr(i))) return true;
            return false;
        }
        if (p[0] == u'*') {
            std::u16string_view rest = p.substr(1);
            for (std::size_t i = 0; i <= s.size(); ++i) {
                if (glob_match(rest, s.substr(i))) return true;
                if (i < s.size() && s[i] == u'/') break;
            }
            return false;
        }
        if (s.empty()) return false;
        if (p[0] == u'?') {
            if (s[0] == u'/') return false;
            s.remove_prefix(character_length(s, 0));
            p.remove_prefix(1);
            continue;
        }
        if (p[0] == u'[' && s[0] != u'/') {
            bool in = false;
            // Length 0 means the class is not closed; control then falls to the literal comparison
            // below, where '[' matches itself.
            if (std::size_t length = class_at(p, code_point(s, 0), in)) {
                if (!in) return false;
                s.remove_prefix(character_length(s, 0));
                p.remove_prefix(length);
                continue;
            }
        }
        if (p[0] != s[0]) return false;
        p.remove_prefix(1);
        s.remove_prefix(1);
    }
    return s.empty();
}

std::u16string pattern_of(const std::string& text) {
    io::path p = io::from_native(text);
    std::u16string joined;
    for (const any::string& c : p.components()) {
        // Components ".", "docs" and "" become "docs/" and, after the trailing slash is dropped,
        // "docs".
        if (c.wide() == u".") continue;
        if (!joined.empty() || c.empty()) joined += u'/';
        joined += c.wide();
    }
    while (joined.size() > 1 && joined.back() == u'/') joined.pop_back();
    return joined;
}

selection::selection(const std::vector<std::string>& texts) {
    for (const std::string& t : texts) patterns_.push_back({t, pattern_of(t), false});
}

bool selection::selects(std::u16string_view path) {
    if (patterns_.empty()) return true;
    bool any = false;
    for (pattern& p : patterns_) {
        // The path itself or a folder above it; every pattern is tried, so
        // that each one's use is known.
        for (std::size_t end = path.find(u'/');; end = path.find(u'/', end + 1)) {
            // For "a/b/c" this tries "a", "a/b" and then the full path, where `end` is npos and
            // substr() takes everything. The break leaves the inner loop alone, so the next
            // pattern still gets its turn.
            if (glob_match(p.glob, path.substr(0, end))) {
                p.used = any = true;
                break;
            }
            if (end == std::u16string_view::npos) break;
        }
    }
    return any;
}

void selection::check_all_used() const {
    for (const pattern& p : patterns_)
        if (!p.used) throw tool_error{p.text + ": not found in the archive"};
}

exclusion::exclusion(const std::vector<std::string>& texts) {
    for (const std::string& t : texts) patterns_.push_back(pattern_of(t));
}

bool exclusion::excludes(std::u16string_view path) const {
    const std::size_t slash = path.rfind(u'/');
    const std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    for (const std::u16string& p : patterns_)
        if (glob_match(p, p.find(u'/') == std::u16string::npos ? name : path)) return true;
    return false;
}

}  // namespace velk
