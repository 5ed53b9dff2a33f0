// velk extract: extracts like the self-extractor, but into a hidden staging
// folder first, so that nothing half-written ever carries a final name and
// the overwrite policy is applied file by file as the staged tree is moved
// into place.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "any/string.h"
#include "any/utf8_coder.h"
#include "console.h"
#include "format/velk/archive.h"
#include "io/exception.h"
#include "io/file_system.h"
#include "io/item.h"
#include "io/path.h"
#include "progress.h"
#include "reading.h"
#include "selection.h"
#include "threads.h"
#include "tool.h"

namespace velk {


namespace {

// Unpacks an archive in two stages: the reader decodes into a hidden folder below the destination,
// then a merger moves the result to its final names. extract_command ties these together: it
// parses the options, creates the staging folder, runs the reader and calls check before merge on
// the same pair of folders. The merger keeps the remembered answer and the count of kept entries
// through the recursion, and the summary reads that count afterwards. The staging folder is
// declared before the reader session, so it is removed after the session has ended, on success and
// on failure alike.
constexpr option_spec extract_options[] = {
    {"help", 'h', false},
    {"quiet", 'q', false},
    {"verbose", 'v', false},
    {"output", 'o', true},
    {"overwrite", 0, true},
    {"passphrase-file", 0, true},
    {"passphrase-fd", 0, true},
    {"keep-broken", 0, false},
    {"threads", 'j', true},
};

const char* extract_help =
    "usage: velk extract [options] ARCHIVE [PATH...]\n"
    "\n"
    "Extracts every folder and file of an archive or a self-extractor, with\n"
    "times, attributes and resource forks (as name.rsrc); with PATHs only\n"
    "those files and folders, with what lies below them (a PATH may be a\n"
    "pattern: '*' and '?' within a name, '**' across folders). The whole\n"
    "archive is still read and checked; a PATH that matches nothing is an\n"
    "error.\n"
    "\n"
    "  -o, --output=DIR      extract below DIR (default: the current folder)\n"
    "      --overwrite=POLICY  when a file exists: ask (default; on a terminal),\n"
    "                        all (replace), never (keep it), rename (extract as\n"
    "                        name_1.ext)\n"
    "      --passphrase-file=FILE   the first line of FILE is the passphrase\n"
    "      --passphrase-fd=N        read the passphrase from descriptor N\n"
    "      --keep-broken     when the archive fails, keep what was extracted,\n"
    "                        the files of the failed block as NAME.broken\n"
    "  -q, --quiet           no progress, no summary\n"
    "  -v, --verbose         name every file\n"
    "  -j, --threads=N       decode on N threads (default: the processors, at most 4;\n"
    "                        1 decodes on this thread alone)\n"
    "  -h, --help            this text\n";

enum class policy { ask, all, never, rename };

// The extension as the last dot starts it; none for a hidden file's
// leading dot.
std::size_t extension_at(const std::u16string& name) {
    // Returning the length when there is no extension lets callers cut at the result without a
    // special case: "a.tar.gz" gives 5, "README" gives 6 and ".profile" gives 8, so the last two
    // have an empty extension.
    std::size_t dot = name.rfind(u'.');
    return dot == std::u16string::npos || dot == 0 ? name.size() : dot;
}

// A free name "stem_N.ext" beside `taken`.
io::path free_name(const io::path& taken) {
    const std::u16string& name = taken.last().wide();
    const std::size_t dot = extension_at(name);
    // Counts up from 1 until a name is missing on disk: with photo.jpg and photo_1.jpg present the
    // result is photo_2.jpg. 99999 is the last number tried, after which the extraction fails.
    for (unsigned n = 1; n < 100000; ++n) {
        const std::string number = std::to_string(n);
        std::u16string numbered = name.substr(0, dot);
        numbered += u'_';
        numbered.append(number.begin(), number.end());
        numbered += name.substr(dot);
        io::path candidate = taken;
        candidate.last() = any::string(std::move(numbered));
        if (io::kind_of(candidate) == io::entry_kind::missing) return candidate;
    }
    throw tool_error{"cannot find a free name for " + display(taken)};
}

// Appends to a copy, so the caller's folder path can be used again for the next name.
io::path below(const io::path& folder, const any::string& name) { return io::path(folder).append(name); }

// A folder's time again after moving or filling it; it is cosmetic, so a
// system that refuses it does not stop the extraction.
void restore_time(const io::path& folder, io::file_time time) {
    try {
        io::set_modified_time(folder, time);
    } catch (const io::exception&) {
    }
}

// Works in two passes over the same pair of folders: check only looks, merge moves. Folders
// present on both sides are combined; whatever else meets an existing name is a conflict that the
// policy settles.
class merger {
public:
    merger(policy p, bool verbose, bool quiet) : policy_(p), verbose_(verbose), quiet_(quiet) {}

    // Conflicts are known before anything moves, so that a refusal leaves
    // the destination as it was.
    void check(const io::path& staged, const io::path& target) {
        for (const any::string& name : io::list_directory(staged)) {
            io::path from = below(staged, name), to = below(target, name);
            io::entry_kind existing = io::kind_of(to);
            // Nothing below a missing target can collide, so the staged subtree is not searched
            // further.
            if (existing == io::entry_kind::missing) continue;
            if (io::kind_of(from, true) == io::entry_kind::directory && existing == io::entry_kind::directory) {
                check(from, to);
                continue;
            }
            ++conflicts_;
            // The staged entry cannot be a folder here if the target is one, since that pair was
            // handled above. Under never and rename nothing gets replaced, so a folder in the way
            // is no reason to refuse.
            if (policy_ == policy::all && existing == io::entry_kind::directory) refuse_folder(to);
            // Descriptor 0 is standard input: without a terminal nobody can answer, so the first
            // conflict ends the run. On a terminal the question waits until merge reaches the
            // entry.
            if (policy_ == policy::ask && !is_terminal(0))
                throw tool_error{display(to) + " exists (use --overwrite=all, never or rename)"};
        }
    }

    void merge(const io::path& staged, const io::path& target) {
        std::vector<any::string> names = io::list_directory(staged);
        // Sorting makes the order of questions and messages independent of the order in which the
        // system lists a folder.
        std::sort(names.begin(), names.end());
        for (const any::string& name : names) {
            check_interruption();
            io::path from = below(staged, name), to = below(target, name);
            io::entry_kind existing = io::kind_of(to);
            bool from_dir = io::kind_of(from, true) == io::entry_kind::directory;
            if (existing == io::entry_kind::missing) {
                // A free name takes the entry whole: a folder moves with all its contents in one
                // rename.
                place(from, to, from_dir);
                continue;
            }
            if (from_dir && existing == io::entry_kind::directory) {
                // The time is read before the recursion because moving entries out of the staged
                // folder can change it, and set afterwards because filling the target changes that
                // one too.
                io::file_time time = io::read_metadata(from).modified;
                merge(from, to);
                restore_time(to, time);
                continue;
            }
            switch (decide(to)) {
            case policy::all:
                // Reached when a file would replace a folder, for instance after the user answered
                // yes to the question about it.
                if (existing == io::entry_kind::directory) refuse_folder(to);
                // The old file goes first so that the rename in place finds the name free. The
                // staged entry may itself be a folder, which then takes the file's name.
                io::remove_tree(to);
                place(from, to, from_dir);
                break;
            case policy::rename:
                // A folder that meets a file is renamed as a whole: docs becomes docs_1 with its
                // contents unchanged below it.
                place(from, free_name(to), from_dir);
                break;
            default:
                if (verbose_) say("keeping " + display(to));
                // The staged entry stays where it is and disappears with the staging folder.
                ++kept;
                break;
            }
        }
    }

    std::uint64_t kept = 0;

private:
    // A folder, with whatever it holds, is never deleted for a file.
    [[noreturn]] static void refuse_folder(const io::path& to) {
        throw tool_error{display(to) + " is a folder; a file of that name was not extracted"};
    }

    // Turns the policy into a decision for one entry and never returns ask, so the switch in merge
    // can treat its default as keeping the existing one.
    policy decide(const io::path& to) {
        if (policy_ != policy::ask) return policy_;
        if (answer_all_) return *answer_all_;
        while (true) {
            // Case matters: "n" keeps this one file, "N" keeps all that follow. An empty line
            // counts as no, and an unknown answer repeats the question.
            auto answer = read_answer("velk: " + display(to) +
                                      " exists; replace it? [y]es, [n]o, [A]ll, [N]one, [r]ename: ");
            // Comes before the test for a missing answer, so that an interrupted read is reported
            // as an interruption and not as the end of the input.
            check_interruption();
            if (!answer) throw tool_error{display(to) + " exists; extraction stopped"};
            if (*answer == "y" || *answer == "yes") return policy::all;
            if (*answer == "n" || *answer == "no" || answer->empty()) return policy::never;
            // Stores the answer for later conflicts and returns it for this one in a single
            // expression.
            if (*answer == "A") return *(answer_all_ = policy::all);
            if (*answer == "N") return *(answer_all_ = policy::never);
            if (*answer == "r") return policy::rename;
        }
    }

    void place(const io::path& from, const io::path& to, bool directory) {
        // Read before the rename, since afterwards nothing is left under the old path.
        io::file_time time = io::read_metadata(from).modified;
        io::rename(from, to);
        // Moving a folder may touch its own time on some systems.
        if (directory) restore_time(to, time);
        if (verbose_ && !quiet_) say("extracted " + display(to) + (directory ? "/" : ""));
    }

    policy policy_;
    bool verbose_;
    bool quiet_;
    std::uint64_t conflicts_ = 0;
    // Empty until the user answers "A" or "N"; from then on it settles every further conflict, in
    // subfolders too, without a question.
    std::optional<policy> answer_all_;
};

// The hidden folder below the destination that the archive is extracted
// into first; removed, with whatever it still holds, when it goes out of
// scope.
class staging_folder {
public:
    explicit staging_folder(const io::path& destination) {
        // Folders created here for the destination stay even if the extraction fails; only the
        // staging folder is removed.
        io::create_directories(destination);
        std::random_device random;
        // The random number keeps two runs into one destination from easily choosing the same
        // name. Lying below the destination normally puts the folder on the same file system, so
        // that entries can be moved by renaming.
        path_ = below(destination, any::string::from_narrow(".velk-extract-" + std::to_string(random() % 1000000000u)));
        // If this throws, the destructor does not run, so a folder that already had this name is
        // not deleted.
        io::create_directory(path_);
    }
    // Two copies would both remove the same folder.
    staging_folder(const staging_folder&) = delete;
    staging_folder& operator=(const staging_folder&) = delete;
    ~staging_folder() {
        // The destructor also runs while another exception is under way, and one leaving it would
        // end the program.
        try {
            io::remove_tree(path_);
        } catch (const io::exception&) {
        }
    }

    const io::path& path() const noexcept { return path_; }

private:
    io::path path_;
};

}  // namespace

int extract_command(const std::vector<std::string>& words) {
    arguments args(words, extract_options);
    if (args.has("help")) {
        std::fputs(extract_help, stdout);
        return success;
    }
    if (args.operands().empty()) throw usage_error{"extract needs one archive"};
    // The first operand is the archive, the rest are PATHs; the check for an empty list above
    // makes the + 1 valid.
    selection chosen(std::vector<std::string>(args.operands().begin() + 1, args.operands().end()));
    std::set<std::uint64_t> chosen_files;
    format::velk::entry_selection selected;
    if (!chosen.everything())
        selected = [&](const format::velk::entry& e) {
            if (!chosen.selects(e.relative_path().wide())) return false;
            // Folders are selected but not counted. A set of ids counts each file once, even if it
            // is asked about more than once.
            if (!e.directory) chosen_files.insert(e.id);
            return true;
        };
    bool quiet = args.has("quiet"), verbose = args.has("verbose"), keep_broken = args.has("keep-broken");
    policy overwrite = policy::ask;
    if (auto p = args.value("overwrite")) {
        if (*p == "ask") overwrite = policy::ask;
        else if (*p == "all") overwrite = policy::all;
        else if (*p == "never") overwrite = policy::never;
        else if (*p == "rename") overwrite = policy::rename;
        else throw usage_error{"--overwrite must be ask, all, never or rename"};
    }
    if (args.has("passphrase-file") && args.has("passphrase-fd"))
        throw usage_error{"--passphrase-file and --passphrase-fd exclude each other"};
    use_decoding_threads(args);
    const std::string& archive = args.operands()[0];
    io::path destination = io::from_native(args.value("output").value_or("."));
    when_interrupted("nothing was extracted to " + display(destination));
    staging_folder staging(destination);

    std::uint64_t files = 0;
    merger move(overwrite, verbose, quiet);
    {
        passphrase_source passphrases(args);
        std::uint64_t size = file_size_or_zero(archive);
        progress_meter meter(quiet, size);
        reader_session session(archive, passphrases, &meter);
        session.on_begin_file = [&](const io::path& path) {
            if (verbose) meter.note("extracting " + any::utf8_coder::to_utf8(path.last()));
        };
        // The staging folder starts empty: a name taken there was taken by
        // another file of this run, after a repair of its name.
        session.on_name_taken = [&](const io::path& path, const std::string& first, const std::string& second) {
            std::string line = first + " and " + second + " both extract as " + any::utf8_coder::to_utf8(path.last());
            // The remaining policies, all included, give the second file a numbered name: all
            // replaces what was there before the run, not what the run itself produced.
            if (overwrite == policy::never) {
                say(line + "; the first is kept");
                return format::velk::client::file_choice::skip;
            }
            say(line + "; the second gets a numbered name");
            return format::velk::client::file_choice::rename;
        };
        io::directory target(io::absolute(staging.path()));
        try {
            session.run([&] { files = session.reader().extract(target, true, keep_broken, selected).files; }, false);
        } catch (const tool_error&) {
            // Without keep-broken nothing has been moved yet, and the staged files vanish as the
            // stack unwinds.
            if (!keep_broken) throw;
            // What the verified blocks gave and the failed block's files as
            // .broken are moved in as on success; the failure still counts.
            meter.finish();
            move.check(staging.path(), destination);
            move.merge(staging.path(), destination);
            throw;
        }
        meter.finish();
        // Reached only after the whole archive was read without an error, so a damaged one changes
        // no existing file.
        move.check(staging.path(), destination);
        move.merge(staging.path(), destination);
    }
    // Runs after the merge: what the other PATHs matched is already in place when one that matched
    // nothing is reported.
    chosen.check_all_used();
    if (!chosen.everything()) files = chosen_files.size();
    if (!quiet) {
        // Ten files with two kept read as "extracted 8 files", followed by "(2 existing kept)".
        std::string line = archive + ": extracted " + std::to_string(files - move.kept) + " files to " +
                           display(destination);
        if (move.kept) line += " (" + std::to_string(move.kept) + " existing kept)";
        say(line);
    }
    return success;
}

}  // namespace velk
