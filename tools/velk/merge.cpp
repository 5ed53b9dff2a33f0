#include "merge.h"

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "any/visible.h"
#include "console.h"
#include "io/exception.h"
#include "io/file_system.h"
#include "io/metadata.h"
#include "io/numbered_name.h"
#include "tool.h"

namespace velk {

namespace {

using node = io::folder_tree::node;
constexpr node top = io::folder_tree::top;
// Handles each tree keeps open. The walk needs only the pair it is in and
// its parents, so few are enough at any depth.
constexpr std::size_t handles_per_tree = 32;

// Two folders, one staged and its counterpart in the destination, still
// to be walked; `time` is the staged folder's own, read before anything
// moved out of it.
struct folder_pair {
    node staged;
    node target;
    io::file_time time;
    std::uint32_t mode = 0;  // its permission bits as extracted (0: none known)
    std::uint32_t target_mode = 0;  // the destination folder's, before the merge
};

bool is_folder(const io::entry_status& s) { return s.kind == io::entry_kind::directory; }
bool is_missing(const io::entry_status& s) { return s.kind == io::entry_kind::missing; }

// A folder, with whatever it holds, is never deleted for a file.
[[noreturn]] void refuse_folder(const io::path& to) {
    throw tool_error{display(to) + " is a folder; a file of that name was not extracted"};
}

// The destination changed under the move twice over: not chased further.
[[noreturn]] void changed_meanwhile(const io::path& to) {
    throw tool_error{display(to) + " changed while it was being extracted; it was not replaced"};
}

// A folder's time (and mode) again after moving or filling it; it is
// cosmetic, and store_metadata never raises.
void restore_time(const io::folder& f, io::file_time time, std::uint32_t mode = 0) {
    io::item_metadata m;
    m.modified_present = true;
    m.modified = time;
    m.rule = io::item_metadata::mode_rule::exact;  // without a mode: the mode as it is
    if (mode != 0) {
        m.permissions_present = true;
        m.permissions = mode;
    }
    f.store_metadata(m);
}

// A staged folder that its mode closes to its owner (a read-only one) is
// opened to it while entries move out of it or it moves: both need its
// owner's access.
bool closed_to_owner(std::uint32_t mode) { return mode != 0 && (mode & 0700) != 0700; }
void open_to_owner(const io::folder& f, std::uint32_t mode) {
    io::item_metadata m;
    m.permissions_present = true;
    m.permissions = mode | 0700;
    m.rule = io::item_metadata::mode_rule::exact;
    f.store_metadata(m);
}

io::folder open_destination(const io::path& destination) {
    io::create_directories(destination);
    return io::folder::open(destination);
}

}  // namespace

staging_area::staging_area(const io::path& destination) : target_(open_destination(destination), handles_per_tree) {
    const io::folder& into = target_.handle(top);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        any::string name = any::string::from_narrow(".velk-extract-" + std::to_string(random() % 1000000000u));
        if (!is_missing(into.status(name))) continue;
        bool made = false;
        io::folder staging = into.make_folder(name, made, true);
        // One that appeared between the look and the making is another
        // program's, never ours to fill.
        if (!made) continue;
        name_ = std::move(name);
        staged_.emplace(std::move(staging), handles_per_tree);
        return;
    }
    throw tool_error{"cannot make a staging folder in " + display(destination)};
}

staging_area::~staging_area() {
    // Its handles first: a folder held open cannot be removed everywhere.
    staged_.reset();
    try {
        target_.handle(top).remove_tree(name_);
    } catch (const io::exception&) {
    }
}

io::path staging_area::path() const { return target_.path_of(top, name_); }

io::folder staging_area::open_staged() { return target_.handle(top).open_folder(name_); }

std::vector<node> merger::roots(staging_area& area) const {
    io::folder_tree& staged = area.staged();
    std::vector<node> level{top};
    for (std::uint64_t depth = 0; depth < strip_ && !level.empty(); ++depth) {
        std::vector<node> below;
        for (node n : level) {
            std::vector<any::string> names = staged.handle(n).list();
            std::sort(names.begin(), names.end());
            for (any::string& name : names)
                if (is_folder(staged.handle(n).status(name))) below.push_back(staged.add(n, std::move(name)));
        }
        level = std::move(below);
    }
    return level;
}

void merger::check(staging_area& area) {
    io::folder_tree& staged = area.staged();
    io::folder_tree& target = area.target();
    const std::vector<node> starts = roots(area);
    // Folders stripped away may bring one name twice (a/x and b/x both
    // become x): without a question to ask, that is refused before
    // anything moves, as a conflict with the destination is.
    if (starts.size() > 1 && policy_ == overwrite_policy::ask && !is_terminal(0)) {
        std::map<std::u16string, bool> seen;  // path below the destination: a folder
        for (node root : starts) {
            std::vector<std::pair<node, std::u16string>> below{{root, u""}};
            while (!below.empty()) {
                auto [at, prefix] = below.back();
                below.pop_back();
                for (any::string& name : staged.handle(at).list()) {
                    check_interruption();
                    const bool folder = is_folder(staged.handle(at).status(name));
                    const std::u16string path = prefix + name.wide();
                    auto [it, fresh] = seen.emplace(path, folder);
                    if (!fresh && !(folder && it->second)) {
                        io::path shown = target.path(top);
                        for (std::size_t from = 0, to; from <= path.size(); from = to + 1) {
                            to = std::min(path.find(u'/', from), path.size());
                            shown.components().push_back(any::string(path.substr(from, to - from)));
                        }
                        throw tool_error{display(shown) +
                                         " comes twice from the archive once its first folders are dropped "
                                         "(use --overwrite=all, never or rename)"};
                    }
                    if (folder) below.emplace_back(staged.add(at, std::move(name)), path + u"/");
                }
            }
        }
    }
    std::vector<folder_pair> pending;
    for (node root : starts) pending.push_back({root, top, 0});
    while (!pending.empty()) {
        folder_pair at = pending.back();
        pending.pop_back();
        std::vector<any::string> both;  // folders on both sides, walked next
        {
            const io::folder& from = staged.handle(at.staged);
            const io::folder& to = target.handle(at.target);
            for (const any::string& name : from.list()) {
                check_interruption();
                io::entry_status existing = to.status(name);
                if (is_missing(existing)) continue;
                if (is_folder(existing) && is_folder(from.status(name))) {
                    both.push_back(name);
                    continue;
                }
                io::path shown = target.path_of(at.target, name);
                if (policy_ == overwrite_policy::all && is_folder(existing)) refuse_folder(shown);
                if (policy_ == overwrite_policy::ask && !is_terminal(0))
                    throw tool_error{display(shown) + " exists (use --overwrite=all, never or rename)"};
            }
        }
        for (any::string& name : both) {
            node s = staged.add(at.staged, name);
            pending.push_back({s, target.add(at.target, std::move(name)), 0});
        }
    }
}

void merger::merge(staging_area& area) {
    io::folder_tree& staged = area.staged();
    io::folder_tree& target = area.target();
    // Depth first in the order of the names. A folder's own entries are
    // all settled before the walk enters its subfolders, so that no handle
    // is needed again once the walk has gone below it (nothing below
    // changes a folder's time either, which is why it is restored then).
    // Roots last in first out: they are merged in the order of their names.
    std::vector<folder_pair> pending;
    const std::vector<node> starts = roots(area);
    for (auto root = starts.rbegin(); root != starts.rend(); ++root) pending.push_back({*root, top, 0});
    while (!pending.empty()) {
        folder_pair at = pending.back();
        pending.pop_back();
        struct inner {
            any::string name;
            io::file_time time;
            std::uint32_t mode;
            std::uint32_t target_mode;
        };
        std::vector<inner> both;
        {
            const io::folder& from = staged.handle(at.staged);
            const io::folder& to = target.handle(at.target);
            if (at.staged != top && closed_to_owner(at.mode)) open_to_owner(from, at.mode);
            // A folder an earlier extraction left read-only takes the new
            // entries too; it gets the archive's mode at the end.
            if (at.target != top && closed_to_owner(at.target_mode)) open_to_owner(to, at.target_mode);
            std::vector<any::string> names = from.list();
            std::sort(names.begin(), names.end());
            for (const any::string& name : names) {
                check_interruption();
                const io::entry_status entry = from.status(name);
                const io::path shown = target.path_of(at.target, name);
                try {
                    // Twice at most: a name taken between the look and the move
                    // is a conflict like one found at the look.
                    for (int round = 0;; ++round) {
                        const io::entry_status existing = to.status(name);
                        if (is_missing(existing)) {
                            if (place(from, name, to, name, entry, shown, false)) break;
                            if (round > 0) changed_meanwhile(shown);
                            continue;
                        }
                        if (is_folder(entry) && is_folder(existing)) {
                            both.push_back({name, entry.modified, entry.mode, existing.mode});
                            break;
                        }
                        switch (decide(shown)) {
                        case overwrite_policy::all:
                            if (is_folder(existing)) refuse_folder(shown);
                            if (is_folder(entry)) {
                                // A folder takes the place of a file or a link:
                                // the entry itself goes, never what it points to.
                                to.remove_file(name);
                                if (!place(from, name, to, name, entry, shown, false)) changed_meanwhile(shown);
                            } else {
                                // One step: the old file is never missing, and
                                // its other names keep their contents.
                                place(from, name, to, name, entry, shown, true);
                            }
                            break;
                        case overwrite_policy::rename: {
                            const auto take = [&](const any::string& free) {
                                return is_missing(to.status(free)) &&
                                       place(from, name, to, free, entry, target.path_of(at.target, free), false);
                            };
                            if (!io::first_free_name(name, take)) throw tool_error{"cannot find a free name for " + display(shown)};
                            break;
                        }
                        default:
                            if (verbose_) say("keeping " + display(shown));
                            ++kept;
                            break;
                        }
                        break;
                    }
                } catch (const io::exception& e) {
                    // Held open by another program (Windows): its old file stays,
                    // the others go on, and the command fails at its end.
                    if (!io::in_use(e)) throw;
                    say(any::visible(display(shown)) + " is open in another program; it was not extracted");
                    ++in_use;
                }
            }
            if (at.target != top) restore_time(to, at.time, at.mode);
        }
        for (auto it = both.rbegin(); it != both.rend(); ++it) {
            node s = staged.add(at.staged, it->name);
            pending.push_back({s, target.add(at.target, std::move(it->name)), it->time, it->mode, it->target_mode});
        }
    }
}

overwrite_policy merger::decide(const io::path& to) {
    if (policy_ != overwrite_policy::ask) return policy_;
    if (answer_all_) return *answer_all_;
    while (true) {
        auto answer =
            read_answer("velk: " + display(to) + " exists; replace it? [y]es, [n]o, [A]ll, [N]one, [r]ename: ");
        check_interruption();
        if (!answer) throw tool_error{display(to) + " exists; extraction stopped"};
        if (*answer == "y" || *answer == "yes") return overwrite_policy::all;
        if (*answer == "n" || *answer == "no" || answer->empty()) return overwrite_policy::never;
        if (*answer == "A") return *(answer_all_ = overwrite_policy::all);
        if (*answer == "N") return *(answer_all_ = overwrite_policy::never);
        if (*answer == "r") return overwrite_policy::rename;
    }
}

bool merger::place(const io::folder& from, const any::string& name, const io::folder& target, const any::string& to,
                   const io::entry_status& staged, const io::path& shown, bool replace) {
    const bool directory = is_folder(staged);
    if (directory && closed_to_owner(staged.mode)) open_to_owner(from.open_folder(name), staged.mode);
    if (!from.rename(name, target, to, replace)) return false;
    if (directory) {
        // Moving a folder may touch its own time on some systems.
        try {
            restore_time(target.open_folder(to), staged.modified, staged.mode);
        } catch (const io::exception&) {
        }
    }
    if (verbose_ && !quiet_) say("extracted " + display(shown) + (directory ? "/" : ""));
    return true;
}

}  // namespace velk
