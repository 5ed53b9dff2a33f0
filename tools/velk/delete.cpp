// velk delete: removes the entries that patterns select (as velk extract
// selects them: a folder with all it holds), copying the blocks that lose
// no file as they are stored.
#include <cstdio>
#include <set>

#include "any/utf8_coder.h"
#include "create_settings.h"
#include "format/velk/walk.h"
#include "rewrite.h"
#include "selection.h"
#include "tool.h"

namespace velk {

namespace fv = format::velk;

namespace {

// Turns the operands into a selection and rewrites the archive without what it selects. The drop
// callback tells old_archive whether an entry goes, and records its path in one of two sets as it
// answers. The order of the steps is fixed: old_archive puts its questions to drop, the patterns
// are then checked for use, and only after that does write run.
constexpr option_rule delete_options[] = {
    {"help", 'h', false},    {"quiet", 'q', false}, {"verbose", 'v', false}, {"method", 'm', true},
    {"block-size", 0, true}, {"order", 0, true},    {"memory", 0, true},     {"filter", 0, true},
    {"solid-size", 0, true}, {"threads", 'j', true}, {"solid", 0, false}, {"per-file", 0, false},
    {"passphrase-file", 0, true}, {"passphrase-fd", 0, true},
};

const char* delete_usage =
    "usage: velk delete [options] ARCHIVE PATH...\n"
    "\n"
    "Removes the files and folders that the PATHs select, as velk extract\n"
    "selects them: a folder with everything below it, '*' and '?' within a\n"
    "name, '**' across folders. A PATH that matches nothing is an error, and\n"
    "the archive is then left as it was.\n";

}  // namespace

int delete_command(const std::vector<std::string>& words) {
    arguments args(words, delete_options);
    if (args.has("help")) {
        std::fputs(delete_usage, stdout);
        std::fputs("\n", stdout);
        std::fputs(rewrite_help, stdout);
        return success;
    }
    // The first operand is the archive and the rest are patterns, so with fewer than two nothing
    // is selected.
    if (args.operands().size() < 2) throw usage_error{"delete needs an archive and at least one path"};
    const verbosity v{args.has("quiet"), args.has("verbose")};
    if (args.has("passphrase-file") && args.has("passphrase-fd"))
        throw usage_error{"--passphrase-file and --passphrase-fd exclude each other"};
    // Read before the archive is opened, so a packing value that cannot be obeyed ends the command
    // first. Only write uses the result.
    const settings s = read_settings(args);
    const std::string& name = args.operands().front();
    when_interrupted(name + " was not changed");
    selection chosen(std::vector<std::string>(args.operands().begin() + 1, args.operands().end()));
    std::set<std::u16string> folders, files;
    const auto drop = [&](const std::u16string& path, const fv::entry& e, const fv::fork_piece*) {
        if (!chosen.selects(path)) return false;
        // The sets make repeats harmless: a path offered again is still dropped, but its message
        // and its place in the folder count come once.
        if ((e.directory ? folders : files).insert(path).second && v.verbose)
            say("deleting " + any::utf8_coder::to_utf8(any::string(path)) + (e.directory ? "/" : ""));
        return true;
    };
    passphrase_source passphrases(args);
    old_archive old(name, drop, passphrases, v.quiet, "delete");
    // Before anything is written: a pattern that names nothing is a mistake.
    chosen.check_all_used();
    old.write(s, v);
    // The folder count comes from the set filled by drop, the file count from old_archive.
    if (!v.quiet)
        say(name + ": deleted " + counted(old.dropped_files, "file") + ", " + counted(folders.size(), "folder") + "; " +
            counted(old.blocks.size(), "block") + " copied as stored, " + std::to_string(old.repacked_blocks) +
            " packed again");
    return success;
}

}  // namespace velk
