// velk extract: extracts like the self-extractor, but into a hidden staging
// folder first, so that nothing half-written ever carries a final name and
// the overwrite policy is applied file by file as the staged tree is moved
// into place.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <vector>

#include "any/string.h"
#include "console.h"
#include "format/velk/archive.h"
#include "io/item.h"
#include "io/path.h"
#include "progress.h"
#include "reading.h"
#include "tool.h"

namespace velk {

namespace fs = std::filesystem;

namespace {

constexpr option_spec extract_options[] = {
    {"help", 'h', false},
    {"quiet", 'q', false},
    {"verbose", 'v', false},
    {"output", 'o', true},
    {"overwrite", 0, true},
    {"passphrase-file", 0, true},
    {"passphrase-fd", 0, true},
};

const char* extract_help =
    "usage: velk extract [options] ARCHIVE\n"
    "\n"
    "Extracts every folder and file of an archive or a self-extractor, with\n"
    "times, attributes and resource forks (as name.rsrc).\n"
    "\n"
    "  -o, --output=DIR      extract below DIR (default: the current folder)\n"
    "      --overwrite=POLICY  when a file exists: ask (default; on a terminal),\n"
    "                        all (replace), never (keep it), rename (extract as\n"
    "                        name_1.ext)\n"
    "      --passphrase-file=FILE   the first line of FILE is the passphrase\n"
    "      --passphrase-fd=N        read the passphrase from descriptor N\n"
    "  -q, --quiet           no progress, no summary\n"
    "  -v, --verbose         name every file\n"
    "  -h, --help            this text\n";

enum class policy { ask, all, never, rename };

std::string display(const fs::path& p) { return p.generic_string(); }

// A free name "stem_N.ext" beside `taken`.
fs::path free_name(const fs::path& taken) {
    for (unsigned n = 1; n < 100000; ++n) {
        fs::path candidate = taken.parent_path() /
                             (taken.stem().string() + "_" + std::to_string(n) + taken.extension().string());
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    }
    throw tool_error{"cannot find a free name for " + display(taken)};
}

class merger {
public:
    merger(policy p, bool verbose, bool quiet) : policy_(p), verbose_(verbose), quiet_(quiet) {}

    // Conflicts are known before anything moves, so that a refusal leaves
    // the destination as it was.
    void check(const fs::path& staged, const fs::path& target) {
        for (const auto& e : fs::directory_iterator(staged)) {
            fs::path to = target / e.path().filename();
            std::error_code ec;
            fs::file_status st = fs::symlink_status(to, ec);
            if (!fs::exists(st)) continue;
            if (e.is_directory() && fs::is_directory(st)) {
                check(e.path(), to);
                continue;
            }
            ++conflicts_;
            if (policy_ == policy::ask && !is_terminal(0))
                throw tool_error{display(to) + " exists (use --overwrite=all, never or rename)"};
        }
    }

    void merge(const fs::path& staged, const fs::path& target) {
        std::vector<fs::path> children;
        for (const auto& e : fs::directory_iterator(staged)) children.push_back(e.path());
        std::sort(children.begin(), children.end());
        for (const fs::path& from : children) {
            check_interruption();
            fs::path to = target / from.filename();
            std::error_code ec;
            fs::file_status st = fs::symlink_status(to, ec);
            bool from_dir = fs::is_directory(from);
            if (!fs::exists(st)) {
                place(from, to, from_dir);
                continue;
            }
            if (from_dir && fs::is_directory(st)) {
                auto time = fs::last_write_time(from);
                merge(from, to);
                fs::last_write_time(to, time, ec);
                continue;
            }
            switch (decide(to)) {
            case policy::all:
                fs::remove_all(to);
                place(from, to, from_dir);
                break;
            case policy::rename:
                place(from, free_name(to), from_dir);
                break;
            default:
                if (verbose_) say("keeping " + display(to));
                ++kept;
                break;
            }
        }
    }

    std::uint64_t kept = 0;

private:
    policy decide(const fs::path& to) {
        if (policy_ != policy::ask) return policy_;
        if (answer_all_) return *answer_all_;
        while (true) {
            auto answer = read_answer("velk: " + display(to) +
                                      " exists; replace it? [y]es, [n]o, [A]ll, [N]one, [r]ename: ");
            check_interruption();
            if (!answer) throw tool_error{display(to) + " exists; extraction stopped"};
            if (*answer == "y" || *answer == "yes") return policy::all;
            if (*answer == "n" || *answer == "no" || answer->empty()) return policy::never;
            if (*answer == "A") return *(answer_all_ = policy::all);
            if (*answer == "N") return *(answer_all_ = policy::never);
            if (*answer == "r") return policy::rename;
        }
    }

    void place(const fs::path& from, const fs::path& to, bool directory) {
        auto time = fs::last_write_time(from);
        fs::rename(from, to);
        // Moving a folder may touch its own time on some systems.
        if (directory) {
            std::error_code ec;
            fs::last_write_time(to, time, ec);
        }
        if (verbose_ && !quiet_) say("extracted " + display(to) + (directory ? "/" : ""));
    }

    policy policy_;
    bool verbose_;
    bool quiet_;
    std::uint64_t conflicts_ = 0;
    std::optional<policy> answer_all_;
};

}  // namespace

int extract_command(const std::vector<std::string>& words) {
    arguments args(words, extract_options);
    if (args.has("help")) {
        std::fputs(extract_help, stdout);
        return success;
    }
    if (args.operands().size() != 1) throw usage_error{"extract needs one archive"};
    bool quiet = args.has("quiet"), verbose = args.has("verbose");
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
    const std::string& archive = args.operands()[0];
    fs::path destination = args.value("output").value_or(".");
    when_interrupted("nothing was extracted to " + display(destination));

    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) throw tool_error{"cannot create " + display(destination) + ": " + ec.message()};
    std::random_device random;
    fs::path staging = destination / (".velk-extract-" + std::to_string(random() % 1000000000u));
    if (!fs::create_directory(staging, ec) || ec)
        throw tool_error{"cannot write in " + display(destination) + ": " + ec.message()};

    std::uint64_t files = 0;
    merger move(overwrite, verbose, quiet);
    try {
        passphrase_source passphrases(args);
        std::uint64_t size = fs::file_size(archive, ec);
        progress_meter meter(quiet, size);
        reader_session session(archive, passphrases, &meter);
        session.on_begin_file = [&](const io::path& path) {
            if (verbose) meter.note("extracting " + fs::path(path.last().wide()).generic_string());
        };
        io::directory target(io::path(any::string(fs::absolute(staging).u16string())));
        session.run([&] { files = session.reader().extract(target, true).files; }, false);
        meter.finish();
        move.check(staging, destination);
        move.merge(staging, destination);
    } catch (...) {
        fs::remove_all(staging, ec);
        throw;
    }
    fs::remove_all(staging, ec);
    if (!quiet) {
        std::string line = archive + ": extracted " + std::to_string(files - move.kept) + " files to " +
                           display(destination);
        if (move.kept) line += " (" + std::to_string(move.kept) + " existing kept)";
        say(line);
    }
    return success;
}

}  // namespace velk
