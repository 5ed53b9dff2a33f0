#include "create_inputs.h"

#include <algorithm>

#include "any/string.h"
#include "io/file_system.h"
#include "tool.h"

namespace velk {

namespace {

const std::u16string resource_suffix = u".rsrc";

[[noreturn]] void names_nothing(const io::path& p) {
    throw tool_error{"cannot read " + display(p) + ": No such file or directory"};
}

// "name.rsrc" (not ".rsrc" alone, a hidden file without an extension).
bool is_resource_name(const std::u16string& name) {
    return name.size() > resource_suffix.size() &&
           name.compare(name.size() - resource_suffix.size(), resource_suffix.size(), resource_suffix) == 0;
}

}  // namespace

void input_tree::add_operand(const io::path& operand) {
    io::entry_kind kind = io::kind_of(operand, true);
    if (kind == io::entry_kind::missing) names_nothing(operand);
    const std::u16string& name = operand.last().wide();
    if (kind == io::entry_kind::directory && (name.empty() || name == u"." || name == u"..")) {
        add_children(operand, 0);
        return;
    }
    if (kind == io::entry_kind::directory || kind == io::entry_kind::file) {
        add(operand, kind == io::entry_kind::directory, 0);
        return;
    }
    if (!skipped(operand)) say("skipping " + display(operand) + ": not a regular file or folder");
}

void input_tree::skip(const io::path& p, const std::string& reason) {
    if (strict_) throw tool_error{"cannot archive " + display(p) + ": " + reason};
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

void input_tree::add(const io::path& p, bool directory, std::uint64_t parent) {
    if (skipped(p)) return;
    if (directory) {
        entries.push_back({p, true, parent, std::nullopt});
        add_children(p, entries.size());
    } else {
        entries.push_back({p, false, parent, resource_of(p)});
    }
}

void input_tree::add_children(const io::path& folder, std::uint64_t parent) {
    std::vector<any::string> names = io::list_directory(folder);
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
        io::entry_kind kind = io::kind_of(child, false);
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
            add(child, kind == io::entry_kind::directory, parent);
        } else if (!skipped(child)) {
            say("skipping " + display(child) + ": not a regular file or folder");
        }
    }
}

}  // namespace velk
