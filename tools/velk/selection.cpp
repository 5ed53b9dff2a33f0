#include "selection.h"

#include <algorithm>

#include "io/file_system.h"
#include "io/path.h"
#include "tool.h"
#include "un/cancel.h"

namespace velk {

namespace {

bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// One character of `s` from `at`: a surrogate pair counts as one; a lone
// surrogate is one character of its own (so '?' never takes a '/' with it).
std::size_t character_length(std::u16string_view s, std::size_t at) {
    return at + 1 < s.size() && is_high_surrogate(s[at]) && is_low_surrogate(s[at + 1]) ? 2 : 1;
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

std::size_t class_length(std::u16string_view p) {
    bool in = false;
    return class_at(p, 0, in);
}

}  // namespace

glob::glob(std::u16string_view pattern) : pattern_(pattern) {
    const std::u16string_view p = pattern_;
    for (std::size_t i = 0; i < p.size();) {
        if (p[i] == u'*') {
            // A run of two or more is one "**".
            const std::size_t start = i;
            while (i < p.size() && p[i] == u'*') ++i;
            tokens_.push_back({i - start > 1 ? token::any_folders : token::any_units, 0, 0});
        } else if (p[i] == u'?') {
            tokens_.push_back({token::one_character, 0, 0});
            ++i;
        } else if (std::size_t length = p[i] == u'[' ? class_length(p.substr(i)) : 0) {
            tokens_.push_back({token::character_class, 0, i});
            i += length;
        } else {
            // An unclosed '[' is an ordinary character too.
            tokens_.push_back({token::literal, p[i], 0});
            ++i;
        }
    }
}

// The pattern runs as a set of states over the path, one code unit at a
// time, so a match costs at most the tokens times the units whatever the
// pattern: backtracking over nested stars costs a power of the path's
// length. State t waits before token t (state tokens_.size() has matched
// all of them); a "**" has a second state, once it has taken a unit,
// because only the "**" that has taken nothing may stand for no folder at
// all ("a/**/b" matches "a/b", but not "a/xb").
bool glob::run(std::u16string_view s, bool or_above) const {
    const std::size_t count = tokens_.size();
    const std::size_t states = 2 * count + 1;
    auto inside = [count](std::size_t t) { return count + 1 + t; };
    // '?' and a class take a surrogate pair at once: two units ahead.
    std::vector<char> rows[3];
    for (auto& r : rows) r.assign(states, 0);
    rows[0][0] = 1;
    std::size_t work = 0;
    for (std::size_t j = 0;; ++j) {
        std::vector<char>& row = rows[j % 3];
        std::vector<char>& next = rows[(j + 1) % 3];
        std::vector<char>& after_next = rows[(j + 2) % 3];
        // Steps that take nothing, forwards only: one pass closes the row.
        for (std::size_t t = 0; t < count; ++t) {
            const bool entered = row[t] != 0;
            if (!entered && !(tokens_[t].kind == token::any_folders && row[inside(t)] != 0)) continue;
            switch (tokens_[t].kind) {
            case token::any_units:
                row[t + 1] = 1;
                break;
            case token::any_folders:
                row[t + 1] = 1;
                // "**/" also stands for no folder at all.
                if (entered && t + 1 < count && tokens_[t + 1].kind == token::literal && tokens_[t + 1].unit == u'/')
                    row[t + 2] = 1;
                break;
            default:
                break;
            }
        }
        if (row[count] != 0 && (j == s.size() || (or_above && s[j] == u'/'))) return true;
        if (j == s.size()) return false;
        if ((work += states) >= 1u << 16) {
            work = 0;
            un::check_cancel();
        }
        const char16_t c = s[j];
        bool alive = false;
        for (std::size_t t = 0; t < count; ++t) {
            const token& k = tokens_[t];
            if (k.kind == token::any_folders) {
                if (row[t] != 0 || row[inside(t)] != 0) next[inside(t)] = alive = true;
                continue;
            }
            if (row[t] == 0) continue;
            switch (k.kind) {
            case token::literal:
                if (c == k.unit) next[t + 1] = alive = true;
                break;
            case token::any_units:
                if (c != u'/') next[t] = alive = true;
                break;
            case token::one_character:
            case token::character_class: {
                if (c == u'/') break;
                if (k.kind == token::character_class) {
                    bool in = false;
                    class_at(std::u16string_view(pattern_).substr(k.at), code_point(s, j), in);
                    if (!in) break;
                }
                (character_length(s, j) == 2 ? after_next : next)[t + 1] = alive = true;
                break;
            }
            default:
                break;
            }
        }
        if (!alive && std::find(next.begin(), next.end(), 1) == next.end()) return false;
        // Taken again as the row two units ahead.
        std::fill(row.begin(), row.end(), 0);
    }
}

bool glob_match(std::u16string_view pattern, std::u16string_view path) { return glob(pattern).matches(path); }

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
    for (const std::string& t : texts) patterns_.push_back({t, glob(pattern_of(t)), false});
}

bool selection::selects(std::u16string_view path) {
    if (patterns_.empty()) return true;
    un::check_cancel();
    bool any = false;
    // Every pattern is tried, so that each one's use is known.
    for (pattern& p : patterns_)
        if (p.glob.matches_here_or_above(path)) p.used = any = true;
    return any;
}

void selection::check_all_used() const {
    for (const pattern& p : patterns_)
        if (!p.used) throw tool_error{p.text + ": not found in the archive"};
}

exclusion::exclusion(const std::vector<std::string>& texts) {
    for (const std::string& t : texts) {
        std::u16string p = pattern_of(t);
        const bool whole_path = p.find(u'/') != std::u16string::npos;
        patterns_.push_back({glob(p), whole_path});
    }
}

bool exclusion::excludes(std::u16string_view path) const {
    if (patterns_.empty()) return false;
    un::check_cancel();
    const std::size_t slash = path.rfind(u'/');
    const std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    for (const pattern& p : patterns_)
        if (p.glob.matches(p.whole_path ? path : name)) return true;
    return false;
}

}  // namespace velk
