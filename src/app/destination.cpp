#include "app/destination.h"

#include "any/drive_designator.h"
#include "app/host.h"
#include "io/exception.h"
#include "io/file_system.h"
#include "io/item.h"

namespace velmora::self::destination {

namespace {

constexpr bool windows = io::path::separator == u'\\';

bool blank(char16_t c) { return c == u' ' || c == u'\t'; }

std::string shown(const io::path& p) { return p.text().narrow(); }

// The system's own words after "cannot create \"...\"; 5 ".
std::string system_reason(const io::exception& e) {
    const std::string& what = e.what();
    std::size_t at = what.rfind("\"; ");
    if (at == std::string::npos) return what;
    at += 3;
    while (at < what.size() && what[at] >= '0' && what[at] <= '9') ++at;
    while (at < what.size() && what[at] == ' ') ++at;
    std::string reason = what.substr(at);
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
    return reason;
}

}  // namespace

any::string cleaned(const any::string& text) {
    std::u16string t = text.wide();
    while (!t.empty() && blank(t.back())) t.pop_back();
    std::size_t first = 0;
    while (first < t.size() && blank(t[first])) ++first;
    t.erase(0, first);
    if (t.size() >= 2 && t.front() == t.back() && (t.front() == u'"' || (!windows && t.front() == u'\'')))
        t = t.substr(1, t.size() - 2);
    if (!windows) return any::string(t);
    std::u16string out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t to = t.find_first_of(u"\\/", from);
        std::u16string name = t.substr(from, to == std::u16string::npos ? std::u16string::npos : to - from);
        // "." and ".." keep their dots: they are no names.
        if (name.find_first_not_of(u'.') != std::u16string::npos) {
            while (!name.empty() && (name.back() == u' ' || name.back() == u'.')) name.pop_back();
        }
        out += name;
        if (to == std::u16string::npos) break;
        out += t[to];
        from = to + 1;
    }
    return any::string(out);
}

void made_folders::remove_empty() noexcept {
    for (auto p = paths.rbegin(); p != paths.rend(); ++p) {
        try {
            io::directory(*p).remove(false);
        } catch (...) {
        }
    }
    paths.clear();
}

std::string make(const any::string& folder, made_folders& made, bool raise) {
    const io::path target = io::path::from_system(folder, true);
    made_folders now;
    io::path prefix;
    std::string problem;
    for (const any::string& name : target.components()) {
        const io::path parent = prefix;
        prefix.append(name);
        // Empty names stand for the root or a doubled separator.
        if (name.empty()) continue;
        try {
            const bool drive = prefix.size() == 1 && any::is_drive_designator(name.wide());
            io::entry_kind kind = io::entry_kind::missing;
            try {
                kind = io::kind_of(prefix, true);
            } catch (const io::exception&) {
                if (!drive) throw;
            }
            // Raising, the system's own error says it when the next name
            // cannot be made.
            if (raise && kind != io::entry_kind::missing) continue;
            if (drive) {
                if (kind == io::entry_kind::directory) continue;
                problem = "The drive " + std::string(name.narrow()) + " does not exist.";
                break;
            }
            if (kind == io::entry_kind::directory) continue;
            if (kind != io::entry_kind::missing) {
                problem = shown(prefix) + " is a file, not a folder.";
                break;
            }
            try {
                io::create_directory(prefix);
            } catch (const io::exception&) {
                // Made by someone else meanwhile: as good.
                if (io::kind_of(prefix, true) == io::entry_kind::directory) continue;
                throw;
            }
            now.paths.push_back(prefix);
        } catch (const io::exception& e) {
            if (raise) {
                now.remove_empty();
                throw;
            }
            const std::string in = parent.empty() ? std::string(".") : shown(parent);
            switch (host::refusal_of(e.code())) {
            case host::refusal::denied: problem = "You cannot write in " + in + "."; break;
            case host::refusal::bad_name: problem = "\"" + std::string(name.narrow()) + "\" cannot be the name of a folder."; break;
            case host::refusal::other:
                problem = "Could not create the folder " + shown(prefix) + ": " + system_reason(e) + ".";
                break;
            }
            break;
        }
    }
    if (!problem.empty()) {
        now.remove_empty();
        return problem;
    }
    made.paths.insert(made.paths.end(), now.paths.begin(), now.paths.end());
    return {};
}

}  // namespace velmora::self::destination
