#include "create_inputs.h"

#include <algorithm>

#include "any/string.h"
#include "any/utf8_coder.h"
#include "io/exception.h"
#include "io/file_system.h"
#include "io/fork.h"
#include "tool.h"

namespace velk {

namespace {

const std::u16string resource_suffix = io::resource_suffix;

[[noreturn]] void names_nothing(const io::path& p) {
    throw tool_error{display(p) + ": No such file or directory"};
}

// "name.rsrc" (not ".rsrc" alone, a hidden file without an extension).
bool is_resource_name(const std::u16string& name) {
    // The size test comes first because the subtraction would wrap for a name shorter than the
    // suffix.
    return name.size() > resource_suffix.size() &&
           name.compare(name.size() - resource_suffix.size(), resource_suffix.size(), resource_suffix) == 0;
}

}  // namespace

std::string reason_of(const io::exception& e) {
    // The system's words, without the path the message starts with.
    const std::string what = e.what();
    const std::size_t colon = what.rfind("; ");
    if (colon == std::string::npos) return what;
    std::string reason = what.substr(colon + 2);
    const std::size_t digits = reason.find_first_not_of("0123456789");
    if (digits != 0 && digits != std::string::npos && reason[digits] == ' ') reason.erase(0, digits + 1);
    return reason;
}

namespace {

// Empty (the path began with a separator) or, first, a drive.
bool is_root_component(const any::string& c, bool first) { return c.wide().empty() || (first && io::is_drive(c)); }

}  // namespace

void input_tree::add_operand(const io::path& base, const io::path& operand) {
    const bool relative = !operand.empty() && !is_root_component(operand.components().front(), true);
    io::path source = relative ? base : io::path();
    for (const any::string& c : operand.components()) source.components().push_back(c);
    if (source.empty()) names_nothing(operand);
    io::entry_kind kind = io::kind_of(source, true);
    // A link named itself is stored as a link, as one met below a folder
    // is; "link/" or "link/." means the folder it leads to.
    const std::u16string& named_last = operand.last().wide();
    const bool as_link = !dereference_ && !named_last.empty() && named_last != u"." && named_last != u".." &&
                         io::kind_of(source, false) == io::entry_kind::link;
    if (as_link) kind = io::entry_kind::link;
    if (kind == io::entry_kind::missing) {
        skip(source, "No such file or directory");
        return;
    }
    const std::u16string& last = operand.last().wide();
    if (kind == io::entry_kind::directory && (last.empty() || last == u"." || last == u"..")) {
        if (!no_recursion_) add_children(source, 0);
        return;
    }
    // The stored components, each with the path it comes from.
    std::vector<std::pair<any::string, io::path>> way;
    io::path at = relative ? base : io::path();
    bool dropped = false;
    for (std::size_t i = 0; i < operand.size(); ++i) {
        const any::string& c = operand.components()[i];
        at.components().push_back(c);
        if (c.wide() == u".") continue;
        if (c.wide() == u".." || (way.empty() && is_root_component(c, i == 0))) {
            dropped = true;
            way.clear();
            continue;
        }
        way.emplace_back(c, at);
    }
    if (way.empty()) names_nothing(source);
    if (dropped && made_relative_++ == 0) {
        // Said once: a list of absolute paths would say it for each.
        std::u16string shown;
        for (const auto& w : way) shown += (shown.empty() ? u"" : u"/") + w.first.wide();
        say("storing " + display(operand) + " as " + any::utf8_coder::to_utf8(any::string(shown)) +
            ": a stored path is relative, without ..");
    }
    if (kind != io::entry_kind::directory && kind != io::entry_kind::file && kind != io::entry_kind::link) {
        if (!skipped(source)) say("skipping " + display(source) + ": not a regular file or folder");
        return;
    }
    std::uint64_t parent = 0;
    for (std::size_t i = 0; i + 1 < way.size(); ++i) parent = this->way(way[i].second, way[i].first, parent);
    if (excluded_.excludes(stored_path(way.back().first, parent))) return;
    add(source, way.back().first, kind == io::entry_kind::directory, parent, kind == io::entry_kind::link);
}

std::u16string input_tree::stored_path(const any::string& name, std::uint64_t parent) const {
    return parent ? stored_[parent - 1] + u"/" + name.wide() : name.wide();
}

std::uint64_t input_tree::way(const io::path& source, const any::string& name, std::uint64_t parent) {
    std::u16string stored = stored_path(name, parent);
    auto found = ways_.find(stored);
    if (found != ways_.end()) return found->second;
    if (io::kind_of(source, true) != io::entry_kind::directory) names_nothing(source);
    entries.push_back({source, name, true, parent, std::nullopt});
    expanded_.push_back(false);
    stored_.push_back(stored);
    by_path_.try_emplace(stored, entries.size());
    ways_.emplace(std::move(stored), entries.size());
    return entries.size();
}

void input_tree::finish() {
    if (made_relative_ > 1)
        say("and " + counted(made_relative_ - 1, "more path") + " stored so, relative and without ..");
    if (named_again_ != 0)
        say(counted(named_again_, "path was", "paths were") +
            " named again (themselves, or in a folder named too); each is stored once");
}

void input_tree::skip(const io::path& p, const std::string& reason) {
    if (strict_) throw tool_error{"cannot archive " + display(p) + ": " + reason + "; nothing was written (--strict)"};
    say("skipped " + display(p) + ": " + reason);
    ++skipped_entries;
}

std::optional<io::path> input_tree::resource_of(const io::path& file) const {
    if (!resource_forks_) return std::nullopt;
    io::path r = file;
    r.last() += any::string(resource_suffix);
    if (io::kind_of(r, true) == io::entry_kind::file) return r;
    return std::nullopt;
}

bool input_tree::skipped(const io::path& p) const {
    for (const io::path& s : skip_)
        if (io::same_entry(p, s)) return true;
    return false;
}

void input_tree::add(const io::path& p, const any::string& name, bool directory, std::uint64_t parent, bool link) {
    if (!link && skipped(p)) return;
    std::u16string stored = stored_path(name, parent);
    if (auto known = by_path_.find(stored); known != by_path_.end()) {
        const input_entry& first = entries[known->second - 1];
        // The same entry again (named twice, or below a folder also named)
        // is stored once; another one under the same path is refused later.
        const bool same = first.source == p || (!link && !first.link && io::same_entry(first.source, p));
        if (same && first.directory == directory && first.link == link) {
            ++named_again_;
            if (directory && !expanded_[known->second - 1]) {
                // A folder that was only on an earlier operand's way.
                expanded_[known->second - 1] = true;
                if (!no_recursion_) add_children(p, known->second);
            }
            return;
        }
    }
    stored_.push_back(stored);
    by_path_.try_emplace(std::move(stored), entries.size() + 1);
    expanded_.push_back(directory && !link);
    if (link) {
        entries.push_back({p, name, false, parent, std::nullopt, true});
    } else if (directory) {
        entries.push_back({p, name, true, parent, std::nullopt});
        ways_.try_emplace(stored_.back(), entries.size());
        if (!no_recursion_) add_children(p, entries.size());
    } else {
        entries.push_back({p, name, false, parent, resource_of(p)});
    }
}

void input_tree::add_children(const io::path& folder, std::uint64_t parent) {
    std::vector<any::string> names;
    try {
        names = io::list_directory(folder);
    } catch (const io::exception& e) {
        // The folder itself is stored; what it holds cannot be known.
        skip(folder, "stored without its contents, which cannot be listed (" + reason_of(e) + ")");
        return;
    }
    std::sort(names.begin(), names.end());
    // "dir/" lists as "dir": its children are "dir/name", not "dir//name".
    io::path base = folder;
    if (base.size() > 1 && base.last().empty()) base.components().pop_back();
    for (const any::string& name : names) {
        check_interruption();
        io::path child = io::path(base).append(name);
        if (resource_forks_ && is_resource_name(name.wide())) {
            io::path owner = child;
            owner.last() = name.substr(0, name.length() - resource_suffix.size());
            if (io::kind_of(owner, true) == io::entry_kind::file) continue;  // travels as owner's resource fork
        }
        if (excluded_.excludes(stored_path(name, parent))) continue;
        io::entry_kind kind = io::kind_of(child, false);
        if (kind == io::entry_kind::link && !dereference_) {
            add(child, name, false, parent, true);
            continue;
        }
        if (kind == io::entry_kind::link) {
            kind = io::kind_of(child, true);
            if (kind == io::entry_kind::directory) {
                say("skipping " + display(child) + ": a link to a folder");
                continue;
            }
        }
        if (kind == io::entry_kind::missing) {
            skip(child, "a link to nothing");
            continue;
        }
        if (kind == io::entry_kind::file || kind == io::entry_kind::directory) {
            add(child, name, kind == io::entry_kind::directory, parent);
        } else if (!skipped(child)) {
            say("skipping " + display(child) + ": not a regular file or folder");
        }
    }
}

}  // namespace velk
