// velk extract: extracts like the self-extractor, but into a hidden staging
// folder first, so that nothing half-written ever carries a final name and
// the overwrite policy is applied file by file as the staged tree is moved
// into place (merge.h).
#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

#include "any/string.h"
#include "any/utf8_coder.h"
#include "any/visible.h"
#include "archive_source.h"
#include "cat.h"
#include "format/velk/archive.h"
#include "io/entry_facts.h"
#include "io/exception.h"
#include "io/item.h"
#include "io/path.h"
#include "merge.h"
#include "progress.h"
#include "reading.h"
#include "selection.h"
#include "threads.h"
#include "tool.h"

namespace velk {


namespace {

// Checks the options, decodes into a staging_area through a reader_session and has the merger move
// the result to the destination. The selection callback picks entries as they are read and gathers
// the ids that the summary counts. The session's rules settle modes, owners and extended
// attributes, and its callbacks turn staging paths into names the user knows. The merger's check
// precedes its merge, both on success and after a failure under --keep-broken. With --to-stdout
// none of this runs and write_to_stdout takes over.
constexpr option_rule extract_options[] = {
    {"help", 'h', false},
    {"quiet", 'q', false},
    {"verbose", 'v', false},
    {"output", 'o', true},
    {"directory", 'C', true},
    {"strip-components", 0, true},
    {"to-stdout", 'O', false},
    {"overwrite", 0, true},
    {"passphrase-file", 0, true},
    {"passphrase-fd", 0, true},
    {"keep-broken", 0, false},
    {"threads", 'j', true},
    {"preserve-permissions", 'p', false},
    {"no-same-owner", 0, false},
    {"numeric-owner", 0, false},
    {"xattrs", 0, false},
};

const char* extract_help =
    "usage: velk extract [options] ARCHIVE [PATH...]\n"
    "\n"
    "Extracts every folder and file of an archive or a self-extractor, with\n"
    "times, attributes and resource forks (as name.rsrc); with PATHs only\n"
    "those files and folders, with what lies below them (a PATH may be a\n"
    "pattern: '*' and '?' within a name, '**' across folders). Every element\n"
    "of the archive is still read, but the blocks that hold none of those\n"
    "files are stepped over undecoded ('velk test' checks them); a PATH that\n"
    "matches nothing is an error. An ARCHIVE of - is standard input.\n"
    "\n"
    "  -o, --output=DIR      extract below DIR (default: the current folder)\n"
    "  -C, --directory=DIR   the same as -o DIR\n"
    "      --strip-components=N  drop the first N folders of every stored path;\n"
    "                        what has no more than N components is not extracted\n"
    "                        (PATHs select by the stored paths, before the drop)\n"
    "  -O, --to-stdout       write the files' data to standard output, one after\n"
    "                        another, instead of extracting them (as velk cat)\n"
    "      --overwrite=POLICY  when a file exists: ask (default; on a terminal),\n"
    "                        all (replace), never (keep it), rename (extract as\n"
    "                        name_1.ext)\n"
    "      --passphrase-file=FILE   the first line of FILE is the passphrase\n"
    "      --passphrase-fd=N        read the passphrase from descriptor N\n"
    "      --keep-broken     when the archive fails, keep what was extracted,\n"
    "                        the files of the failed block as NAME.broken; past\n"
    "                        a damaged block (of up to 16 MiB) go on with the\n"
    "                        rest, and exit 3 at the end\n"
    "  -p, --preserve-permissions  the stored modes exactly, set-id and sticky\n"
    "                        bits too (as for root)\n"
    "      --no-same-owner   as root: do not give entries their stored owners\n"
    "      --numeric-owner   as root: owners by their stored numbers, not names\n"
    "      --xattrs          give back the stored extended attributes (user\n"
    "                        namespace, POSIX ACLs)\n"
    "  -q, --quiet           no progress, no summary\n"
    "  -v, --verbose         name every file\n"
    "  -j, --threads=N       decode on N threads (default: the processors, fewer when\n"
    "                        memory would not hold their blocks; 1 decodes on this\n"
    "                        thread alone)\n"
    "  -h, --help            this text\n"
    "\n"
    "Modes: for a user other than root the stored permission bits less the\n"
    "umask (read-only stays read-only; no set-id or sticky bits), for root\n"
    "or with -p exactly the stored bits. As root the stored owners and groups\n"
    "are given back, by name where this system knows the name, else by\n"
    "number. Symbolic and hard links are made after every file and folder,\n"
    "never followed; a hard link whose file was not extracted is not made\n"
    "(said), one the file system cannot make is a copy. On Windows no\n"
    "symbolic link is made (said for each). Self-extractors keep\n"
    "their own rule: files stay writable by their owner, never set-id, and\n"
    "owners are never changed.\n";

// The staging folder is the tool's own, never a name the user gave: a
// failure inside it names the place in the destination instead.
std::string without_staging(std::string text) {
    const std::string mark = ".velk-extract-";
    // Handles each occurrence, as a message may name more than one path. After an erase the search
    // goes on from the same place, which now holds the text that followed.
    for (std::size_t at = 0; (at = text.find(mark, at)) != std::string::npos;) {
        std::size_t end = at + mark.size();
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        // The mark counts as a staging name only with at least one digit behind it; otherwise it
        // is left alone and the search resumes after it.
        if (end == at + mark.size()) {
            at = end;
            continue;
        }
        // One separator goes along with the name, so that the rest still reads as a path.
        // "/out/.velk-extract-12/a.txt" loses the one after it and becomes "/out/a.txt";
        // "/out/.velk-extract-12: full" has none after it, loses the one before and becomes "/out:
        // full".
        if (end < text.size() && (text[end] == '/' || text[end] == '\\'))
            ++end;
        else if (at > 0 && (text[at - 1] == '/' || text[at - 1] == '\\'))
            --at;
        text.erase(at, end - at);
    }
    return text;
}

}  // namespace

int extract_command(const std::vector<std::string>& words) {
    arguments args(words, extract_options);
    if (args.has("help")) {
        std::fputs(extract_help, stdout);
        return success;
    }
    if (args.operands().empty()) throw usage_error{"extract needs one archive"};
    const std::vector<std::string> patterns(args.operands().begin() + 1, args.operands().end());
    // Settled before a destination or a staging folder exists. Options that only make sense for
    // files on disk are refused, not silently ignored.
    if (args.has("to-stdout")) {
        for (const char* alone : {"output", "directory", "overwrite", "keep-broken", "strip-components"})
            if (args.has(alone))
                throw usage_error{std::string("--to-stdout writes no files: --") + alone + " does not go with it"};
        return write_to_stdout(args, args.operands()[0], patterns);
    }
    if (args.has("output") && args.has("directory")) throw usage_error{"-o and -C name the same thing: give one"};
    const std::uint64_t strip =
        args.has("strip-components") ? parse_number(*args.value("strip-components"), "strip-components") : 0;
    selection chosen(patterns);
    // Holds ids in a set, so an entry that the callback is asked about twice counts as one file.
    std::set<std::uint64_t> chosen_files;
    format::velk::entry_selection selected;
    // Left unset when there is nothing to filter. The summary tests it again to know whether
    // chosen_files was filled.
    if (!chosen.everything() || strip > 0)
        selected = [&](const format::velk::entry& e) {
            // The slashes in a path count the folders above its last component, and there must be
            // at least as many as strip. The path a/b/c.txt has two: with --strip-components=2 it
            // is selected, with 3 it is not.
            const std::u16string path = e.relative_path().wide();
            if (!chosen.selects(path)) return false;
            // As tar does: what the drop would leave nothing of is not
            // extracted (its folders are made only to hold what is).
            if (strip > 0 && static_cast<std::uint64_t>(std::count(path.begin(), path.end(), u'/')) < strip)
                return false;
            // Folders and links are selected as well, but the summary speaks of files, so their
            // ids are left out.
            if (!e.directory && !e.link) chosen_files.insert(e.id);
            return true;
        };
    bool quiet = args.has("quiet"), verbose = args.has("verbose"), keep_broken = args.has("keep-broken");
    overwrite_policy overwrite = overwrite_policy::ask;
    if (auto p = args.value("overwrite")) {
        if (*p == "ask") overwrite = overwrite_policy::ask;
        else if (*p == "all") overwrite = overwrite_policy::all;
        else if (*p == "never") overwrite = overwrite_policy::never;
        else if (*p == "rename") overwrite = overwrite_policy::rename;
        else throw usage_error{"--overwrite must be ask, all, never or rename"};
    }
    if (args.has("passphrase-file") && args.has("passphrase-fd"))
        throw usage_error{"--passphrase-file and --passphrase-fd exclude each other"};
    const format::velk::decoding_options decoding = decoding_for(args);
    const std::string& archive = args.operands()[0];
    refuse_shared_input(args, archive);
    // At most one of the two options is present, as checked above, so the order in which they are
    // tried decides nothing.
    io::path destination =
        io::from_native(args.value("output").value_or(args.value("directory").value_or(".")));
    when_interrupted("nothing was extracted to " + display(destination));
    archive_source source(archive);
    std::uint64_t files = 0, in_use = 0;
    // Lives outside the try block because the summary reads kept and in_use after the staging area
    // is gone.
    merger move(overwrite, verbose, quiet, strip);
    try {
        // Declared first and so destroyed last: the session extracts into it, and the callbacks
        // below hold references to it.
        staging_area staging(destination);
        passphrase_source passphrases(args);
        progress_meter meter(quiet, source.size());
        reader_session session(source, decoding, passphrases, &meter);
        const bool root = io::running_as_root();
        session.rules.exact_modes = true;
        // Root or -p gets the stored bits, and then the mask must be 0. Anyone else has the umask
        // taken off: a stored 0777 under umask 022 becomes 0755.
        session.rules.set_ids = root || args.has("preserve-permissions");
        session.rules.mask = session.rules.set_ids ? 0 : io::creation_mask();
        // Owners are given back only when running as root, so for another user --no-same-owner
        // changes nothing.
        session.rules.owners = root && !args.has("no-same-owner");
        session.rules.numeric_owners = args.has("numeric-owner");
        session.rules.extended_attributes = args.has("xattrs");
        session.rules.user_id = io::user_id;
        session.rules.group_id = io::group_id;
        session.on_begin_file = [&](const io::path& path) {
            if (!verbose) return;
            // The stored path: base names alone say ".git/HEAD" and
            // ".git/logs/HEAD" the same.
            io::path stored;
            // Skips as many leading components as the staging path has; what remains is the stored
            // path. With a staging path of three components, a path of five leaves the last two.
            for (std::size_t i = staging.path().size(); i < path.size(); ++i) stored.append(path.components()[i]);
            meter.note("extracting " + display(stored));
        };
        // Links are made in the staging folder; the message names where
        // they would have gone.
        session.on_link_not_made = [&](const io::path& path, const std::string& reason) {
            const std::size_t depth = staging.path().size();
            io::path shown = destination;
            for (std::size_t i = depth; i < path.size(); ++i) shown.append(path.components()[i]);
            meter.warn(display(shown) + ": the link was not made: " + reason);
        };
        // The staging folder starts empty: a name taken there was taken by
        // another file of this run, after a repair of its name.
        session.on_name_taken = [&](const io::path& path, const std::string& first, const std::string& second) {
            std::string line = first + " and " + second + " both extract as " + any::utf8_coder::to_utf8(path.last());
            // Both files come from this archive, so the policy for existing files does not fit as
            // it stands: even under "all" the second does not replace the first. Only "never"
            // drops the second; the other policies keep both.
            if (overwrite == overwrite_policy::never) {
                say(line + "; the first is kept");
                return format::velk::client::file_choice::skip;
            }
            say(line + "; the second gets a numbered name");
            return format::velk::client::file_choice::rename;
        };
        try {
            // When extract throws, files keeps its 0. Nothing reads it then, because each way
            // through the handler below ends in a throw.
            session.run([&] { files = session.reader().extract(staging.open_staged(), true, keep_broken, selected).files; }, false);
        } catch (tool_error& e) {
            // Which files the failure cost, and the way to keep what of them
            // could be decoded.
            if (const std::string& lost = session.reader().failed_block(); !lost.empty()) {
                // The exception is caught by reference, so text added here travels with the plain
                // throw further down.
                e.message += "; " + any::visible(lost);
                // The hint appears only for damage, and only when the option is not already in
                // use.
                if (!keep_broken && e.code == damaged) e.message += "; --keep-broken keeps what could be decoded";
            }
            // Leaves ahead of check and merge, so without --keep-broken a failed run moves none of
            // the staged files into the destination.
            if (!keep_broken) throw;
            // What the verified blocks gave and the failed block's files as
            // .broken are moved in as on success; the failure still counts.
            meter.finish();
            move.check(staging);
            move.merge(staging);
            throw;
        }
        meter.complete();
        // The check covers the staged tree before merge moves the first file, so the two calls
        // must stay in this order.
        move.check(staging);
        move.merge(staging);
        // Adds up the files found in use by the session and by the merger. Reached only on
        // success; a failure leaves by its exception and does not need the count.
        in_use = session.files_in_use + move.in_use;
    } catch (const io::exception& e) {
        // An error raised in here may carry a path inside the staging folder, so the text is
        // rewritten before it becomes the tool's own error.
        throw tool_error{without_staging(failure_text(e))};
    }
    // Patterns can be judged only once the entries have gone by. Unlike in velk delete, the work
    // is done by then: files that other patterns selected are already in place when an unused one
    // raises the error.
    chosen.check_all_used();
    // With a selection the count is that of the distinct ids chosen; without one, the number that
    // extract returned stands.
    if (selected) files = chosen_files.size();
    if (!quiet) {
        // Files kept or in use are not counted as extracted: of 10 files with 2 kept and 1 in use,
        // the line reports 7.
        std::string line = source.name() + ": extracted " + counted(files - move.kept - move.in_use, "file") + " to " +
                           display(destination);
        if (move.kept) line += " (" + std::to_string(move.kept) + " existing kept)";
        say(line);
    }
    // The files that another program held open were named as they came.
    return in_use ? failure : success;
}

}  // namespace velk
