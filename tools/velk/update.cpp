// velk update: adds the files that an archive lacks and replaces those
// whose size or time on disk differs from the archive's; everything else
// stays, its blocks copied as they are stored where they lose no file.
#include <cstdio>
#include <map>
#include <vector>

#include "any/utf8_coder.h"
#include "create_duplicates.h"
#include "create_inputs.h"
#include "create_settings.h"
#include "format/velk/constants.h"
#include "format/velk/walk.h"
#include "io/exception.h"
#include "io/file_system.h"
#include "io/metadata.h"
#include "packing.h"
#include "rewrite.h"
#include "selection.h"
#include "tool.h"

namespace velk {

namespace fv = format::velk;

namespace {

constexpr option_rule update_options[] = {
    {"help", 'h', false},       {"quiet", 'q', false},      {"verbose", 'v', false},  {"method", 'm', true},
    {"block-size", 0, true},    {"order", 0, true},         {"memory", 0, true},      {"filter", 0, true},
    {"solid-size", 0, true},    {"threads", 'j', true},     {"solid", 0, false},        {"per-file", 0, false},
    {"passphrase-file", 0, true}, {"passphrase-fd", 0, true},     {"resource-forks", 0, false}, {"strict", 0, false},
    {"exclude", 0, true},
};

const char* update_usage =
    "usage: velk update [options] ARCHIVE PATH...\n"
    "\n"
    "Adds the files and folders of the PATHs that the archive lacks and\n"
    "replaces the files whose size or modification time differs from the\n"
    "archive's (a folder's time is brought up to date too). Paths are taken\n"
    "and stored as velk create takes them. Entries that the PATHs do not\n"
    "name stay as they are; when nothing differs, the archive is not touched.\n"
    "\n"
    "      --resource-forks  a file name.rsrc beside name becomes name's resource fork\n"
    "      --exclude=PATTERN leave out what PATTERN matches (as for velk create)\n"
    "      --strict          stop at the first entry that cannot be archived\n";

// One entry of the tree on disk as the archive would store it.
struct disk_entry {
    // Points into inputs.entries, so those entries must stay where they are for as long as the
    // disk list is used.
    const input_entry* input;
    std::u16string path;
    std::string name;  // stored, UTF-8
    io::item_metadata facts;
    // Both stay 0 for a folder, and resource_size stays 0 for a file without a resource fork.
    std::uint64_t size = 0, resource_size = 0;
};

// Serves new entries and folders brought up to date alike. Permissions are set only where the disk
// supplied them, so their absence is kept apart from a value of zero.
fv::property_block properties_of(const disk_entry& d) {
    fv::property_block props;
    props.name(d.name).modified(d.facts.modified).attributes(d.facts.attributes);
    if (d.facts.permissions_present) props.permissions(d.facts.permissions);
    return props;
}

}  // namespace

// Works in three passes. The first lists what is on disk by stored path, the second lets
// old_archive ask `drop` which old entries go, and the third plans every disk entry that
// old.entries then lacks. A replaced file is thus one that was dropped and is planned again. The
// archive is written at the very end, and only when something was counted.
int update_command(const std::vector<std::string>& words) {
    arguments args(words, update_options);
    // Answered before the operands are counted, so that --help works without an archive.
    if (args.has("help")) {
        std::fputs(update_usage, stdout);
        std::fputs("\n", stdout);
        std::fputs(rewrite_help, stdout);
        return success;
    }
    if (args.operands().size() < 2) throw usage_error{"update needs an archive and at least one path"};
    const verbosity v{args.has("quiet"), args.has("verbose")};
    if (args.has("passphrase-file") && args.has("passphrase-fd"))
        throw usage_error{"--passphrase-file and --passphrase-fd exclude each other"};
    const settings s = read_settings(args);
    const std::string& name = args.operands().front();
    const io::path archive = io::from_native(name);
    // Set before the disk is walked, so that an interruption during the walk can already say what
    // became of the archive.
    when_interrupted(name + " was not changed");

    input_tree inputs(args.has("resource-forks"), {archive}, args.has("strict"), exclusion(args.values("exclude")));
    // Operand 0 is the archive, so the paths begin at 1.
    for (std::size_t i = 1; i < args.operands().size(); ++i) inputs.add_operand({}, io::from_native(args.operands()[i]));
    // Has to come before by_path is filled, since that map holds one index per path and a second
    // entry would silently take the first one's place.
    refuse_duplicates(inputs.entries);

    // What is on disk, by stored path, as velk create would store it.
    std::vector<disk_entry> disk;
    std::vector<std::ptrdiff_t> at(inputs.entries.size(), -1);  // index in `disk`, -1 when left out
    std::map<std::u16string, std::size_t> by_path;
    for (std::size_t i = 0; i < inputs.entries.size(); ++i) {
        const input_entry& e = inputs.entries[i];
        // `parent` counts from 1, with 0 for none: a parent of 3 means entries[2], whose place in
        // `disk` is at[2]. Parents must come before their children, and -1 there leaves out the
        // child too, so skipping a folder skips its whole subtree.
        if (e.parent && at[e.parent - 1] < 0) continue;
        disk_entry d{&e, {}, stored_name(e.name), {}, 0, 0};
        if (d.name.empty()) {
            inputs.skip(e.source, "a name of dots and blanks cannot be stored");
            continue;
        }
        // An entry that cannot be read keeps -1 in `at` and gets no by_path record. To `drop` it
        // looks like a path that was not named, so its unreadable state alone does not remove the
        // archive's copy.
        try {
            d.facts = io::read_metadata(e.source);
            if (!e.directory) {
                d.size = io::file_size(e.source);
                if (e.resource) d.resource_size = io::file_size(*e.resource);
            }
        } catch (const io::exception& failure) {
            inputs.skip(e.source, failure.what());
            continue;
        }
        // The parent was pushed in an earlier round, so its full path is ready to be extended; a
        // top-level entry starts from the empty path.
        const std::u16string parent = e.parent ? disk[static_cast<std::size_t>(at[e.parent - 1])].path : u"";
        d.path = child_path(parent, any::utf8_coder::from_utf8(d.name).wide());
        // Both indices are taken before push_back, while disk.size() is still the place that d
        // will get and d.path has not been moved away.
        at[i] = static_cast<std::ptrdiff_t>(disk.size());
        by_path[d.path] = disk.size();
        disk.push_back(std::move(d));
    }

    // The first answer for a path stands, so that a file whose forks lie in
    // two blocks goes or stays as one.
    std::map<std::u16string, bool> replaced;
    // The archive's times of the folders that stay, compared with the disk's once the old archive
    // has been read.
    std::map<std::u16string, io::file_time> folder_times;
    // Tells whether an old entry goes. For a file that is also a file on disk, `piece` must not be
    // null, as its size is compared.
    const auto drop = [&](const std::u16string& path, const fv::entry& e, const fv::fork_piece* piece) {
        if (auto known = replaced.find(path); known != replaced.end()) return known->second;
        bool goes = false;
        // Below what is a file on disk now, nothing of the old tree stays.
        for (std::size_t slash = path.find(u'/'); slash != std::u16string::npos; slash = path.find(u'/', slash + 1))
            if (auto up = by_path.find(path.substr(0, slash)); up != by_path.end() && !disk[up->second].input->directory)
                goes = true;
        // A path that is not on disk keeps `goes` as it is, which is how entries outside the named
        // paths survive.
        if (auto here = by_path.find(path); !goes && here != by_path.end()) {
            const disk_entry& d = disk[here->second];
            // A file that became a folder, or the reverse, goes whatever its size and time.
            if (d.input->directory != e.directory) {
                goes = true;
            } else if (!e.directory) {
                const std::uint64_t size = piece->fork_type == fv::fork_type::resource ? d.resource_size : d.size;
                // Any difference in time counts, not just a newer one: a file on disk that is
                // older than the archive's replaces it as well.
                goes = size != piece->size || d.facts.modified != e.properties.modified;
            }
        }
        if (e.directory && !goes) folder_times[path] = e.properties.modified;
        else replaced[path] = goes;
        // Said once per path, because a path that goes is in `replaced` by now and later questions
        // return at the top.
        if (goes && v.verbose) say("replacing " + any::utf8_coder::to_utf8(any::string(path)));
        return goes;
    };
    passphrase_source passphrases(args);
    // `drop` must have been asked by the end of this construction, since the loop below reads
    // `replaced` and folder_times. It holds references to the locals above, which therefore have
    // to outlive its use.
    old_archive old(name, drop, passphrases, v.quiet, "update");

    std::uint64_t added = 0, changed = 0, folders = 0;
    for (const disk_entry& d : disk) {
        if (auto it = old.entries.find(d.path); it != old.entries.end()) {
            // A file that stayed is the one on disk; a folder takes its new time.
            if (!d.input->directory) continue;
            // The time alone decides whether a folder is refreshed, but the refresh then takes its
            // attributes and permissions too. A folder without a recorded time is refreshed as
            // well.
            if (auto t = folder_times.find(d.path); t != folder_times.end() && t->second == d.facts.modified) continue;
            it->second.properties = properties_of(d);
            ++folders;
            continue;
        }
        planned_entry p;
        p.directory = d.input->directory;
        p.properties = properties_of(d);
        if (p.directory) {
            ++folders;
        } else {
            // Planned even for an empty file, with size 0, so each file has a data fork and the
            // resource fork comes second.
            planned_fork data;
            data.type = fv::fork_type::data;
            data.size = d.size;
            data.disk = d.input->source;
            p.forks.push_back(data);
            if (d.input->resource) {
                planned_fork resource;
                resource.type = fv::fork_type::resource;
                resource.size = d.resource_size;
                resource.disk = *d.input->resource;
                p.forks.push_back(resource);
            }
            // A true answer means that an old entry at this path was dropped, so this counts as a
            // replacement; a path that was not in the archive has no answer and counts as added.
            auto r = replaced.find(d.path);
            ++(r != replaced.end() && r->second ? changed : added);
        }
        // The new entry joins the kept ones in the same map, so write() finds the whole new
        // content in one place.
        old.entries[d.path] = std::move(p);
    }
    // Files of the archive that went with a folder that is a file now.
    const std::uint64_t removed = old.dropped_files - changed;

    // Returns before write(), which leaves the archive's bytes alone. Skipped entries still make
    // the exit code `failure`, here as after a successful write.
    if (added + changed + folders + removed == 0) {
        if (!v.quiet) say(name + ": nothing to update; the archive was left as it was");
        return inputs.skipped_entries ? failure : success;
    }
    old.write(s, v);
    if (!v.quiet) {
        std::string line = name + ": " + counted(added, "file") + " added, " + std::to_string(changed) + " replaced";
        if (removed) line += ", " + std::to_string(removed) + " removed (another kind of entry on disk took their place)";
        if (folders) line += ", " + counted(folders, "folder") + " added or brought up to date";
        line += "; " + counted(old.blocks.size(), "block") + " copied as stored, " + std::to_string(old.repacked_blocks) +
                " packed again";
        say(line);
    }
    return inputs.skipped_entries ? failure : success;
}

}  // namespace velk
