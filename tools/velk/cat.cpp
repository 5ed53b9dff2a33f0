// velk cat and velk extract -O: the data of chosen files to standard
// output, one after another in the archive's order, checked as extraction
// checks them.
#include "cat.h"

#include <cstdio>
#include <set>

#include "any/utf8_coder.h"
#include "any/visible.h"
#include "archive_source.h"
#include "format/velk/archive.h"
#include "format/velk/constants.h"
#include "reading.h"
#include "selection.h"
#include "standard_output.h"
#include "stream/counting_output.h"
#include "threads.h"
#include "tool.h"

namespace velk {

namespace fv = format::velk;

namespace {

constexpr option_rule cat_options[] = {
    {"help", 'h', false},
    {"passphrase-file", 0, true},
    {"passphrase-fd", 0, true},
    {"threads", 'j', true},
};

const char* cat_help =
    "usage: velk cat [options] ARCHIVE PATH...\n"
    "\n"
    "Writes the data of the files that the PATHs select (as velk extract\n"
    "selects them: a folder brings what lies below it, '*', '?' and '**' are\n"
    "patterns) to standard output, one after another in the archive's\n"
    "order; the same as 'velk extract -O ARCHIVE PATH...'. Every block is\n"
    "checked as it is for extraction: a block that fails its check ends the\n"
    "command with an error that says what had gone to standard output. An\n"
    "ARCHIVE of - is standard input.\n"
    "\n"
    "      --passphrase-file=FILE   the first line of FILE is the passphrase\n"
    "      --passphrase-fd=N        read the passphrase from descriptor N\n"
    "  -j, --threads=N       decode on N threads (default: the processors, fewer when\n"
    "                        memory would not hold their blocks; 1 decodes on this\n"
    "                        thread alone)\n"
    "  -h, --help            this text\n";

// The chosen files' data forks to one output; every other piece of a
// decoded block goes nowhere, and a block with no chosen file is stepped
// over undecoded.
class to_output : public fv::walk_events {
public:
    to_output(selection& chosen, standard_output& out) : chosen_(chosen), out_(out) {}

    void block_begun(const fv::block_info& b) override {
        block_start_ = out_.position();
        block_files_.clear();
        for (const fv::fork_piece& p : b.pieces)
            if (p.fork_type == fv::fork_type::data && chosen_.selects(p.file->relative_path().wide()))
                block_files_.insert(p.file);
    }
    bool wants_data(const fv::block_info&) override { return !block_files_.empty(); }
    stream::output& fork_begun(const fv::fork_piece& p) override {
        if (p.fork_type != fv::fork_type::data || block_files_.count(p.file) == 0) return sink_;
        if (first_.empty()) first_ = any::visible(any::utf8_coder::to_utf8(p.file->relative_path()));
        ++begun_;
        return out_;
    }
    void block_checked(const fv::block_info&) override {
        files += begun_;
        begun_ = 0;
        first_.clear();
    }

    // After a failure: what of the failed block reached the output, unchecked.
    std::string unchecked() {
        const std::uint64_t bytes = out_.position() - block_start_;
        if (first_.empty()) return {};
        std::string text = "standard output got " + (files ? counted(files, "checked file") + ", then " : "") +
                           counted(bytes, "byte") + " of " + first_;
        if (begun_ > 1) text += " and " + counted(begun_ - 1, "other file");
        return text + " that could not be checked";
    }

    std::uint64_t files = 0;  // written whole and checked

private:
    selection& chosen_;
    standard_output& out_;
    stream::counting_output sink_;
    std::set<const fv::entry*> block_files_;
    std::uint64_t block_start_ = 0;
    std::uint64_t begun_ = 0;  // chosen files of the current block begun
    std::string first_;  // the first of them, as messages show it (the walk's entries end with it)
};

}  // namespace

int write_to_stdout(const arguments& args, const std::string& archive, const std::vector<std::string>& patterns) {
    if (args.has("passphrase-file") && args.has("passphrase-fd"))
        throw usage_error{"--passphrase-file and --passphrase-fd exclude each other"};
    refuse_shared_input(args, archive);
    selection chosen(patterns);
    const fv::decoding_options decoding = decoding_for(args);
    passphrase_source passphrases(args);
    archive_source source(archive);
    when_interrupted("what went to standard output is incomplete");
    standard_output out;
    reader_session session(source, decoding, passphrases, nullptr);
    to_output events(chosen, out);
    try {
        session.run([&] { session.reader().walk(events, fv::block_data::decode); });
    } catch (tool_error& e) {
        // What the archive's fault let through (a failed write says itself).
        if (e.code == damaged || e.code == passphrase_failure)
            if (const std::string lost = events.unchecked(); !lost.empty()) e.message += "; " + lost;
        throw;
    }
    chosen.check_all_used();
    return success;
}

int cat_command(const std::vector<std::string>& words) {
    arguments args(words, cat_options);
    if (args.has("help")) {
        std::fputs(cat_help, stdout);
        return success;
    }
    if (args.operands().size() < 2) throw usage_error{"cat needs an archive and at least one path"};
    return write_to_stdout(args, args.operands()[0],
                           std::vector<std::string>(args.operands().begin() + 1, args.operands().end()));
}

}  // namespace velk
