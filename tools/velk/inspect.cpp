// velk list / velk test: walk an archive's elements without writing a file.
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <memory>
#include <vector>

#include "any/string.h"
#include "any/utf8_coder.h"
#include "format/exception.h"
#include "format/velk/archive.h"
#include "format/velk/client.h"
#include "format/velk/element.h"
#include "format/velk/reader_plumbing.h"
#include "io/item.h"
#include "io/path.h"
#include "progress.h"
#include "reading.h"
#include "stream/array_stream.h"
#include "stream/binary_input.h"
#include "stream/counting_output.h"
#include "threads.h"
#include "tool.h"

namespace velk {

namespace fv = format::velk;

namespace {

constexpr option_spec read_options[] = {
    {"help", 'h', false},
    {"quiet", 'q', false},
    {"verbose", 'v', false},
    {"passphrase-file", 0, true},
    {"passphrase-fd", 0, true},
    {"threads", 'j', true},
};

const char* list_help =
    "usage: velk list [options] ARCHIVE\n"
    "\n"
    "Lists the folders and files of an archive or a self-extractor: time,\n"
    "size, method, whether encrypted, and name.\n"
    "\n"
    "      --passphrase-file=FILE   passphrase for an archive with encrypted names\n"
    "      --passphrase-fd=N        read it from descriptor N\n"
    "  -q, --quiet           names only\n"
    "  -h, --help            this text\n";

const char* test_help =
    "usage: velk test [options] ARCHIVE\n"
    "\n"
    "Decodes everything in an archive or a self-extractor and checks every\n"
    "CRC, without writing a file.\n"
    "\n"
    "      --passphrase-file=FILE   the first line of FILE is the passphrase\n"
    "      --passphrase-fd=N        read the passphrase from descriptor N\n"
    "  -q, --quiet           no progress, no summary\n"
    "  -v, --verbose         name every file tested\n"
    "  -j, --threads=N       decode on N threads (default: the processors, at most 4;\n"
    "                        1 decodes on this thread alone)\n"
    "  -h, --help            this text\n";

std::string method_name(const fv::algorithm_list& list) {
    std::string compressor = "stored";
    std::string filters;
    for (const auto& a : list.entries) {
        if (a.role == fv::role::compressor) {
            if (a.type == fv::compressor::kolvane) compressor = "context";
            else if (a.type == fv::compressor::pelamir) compressor = "sort";
            else if (a.type == fv::compressor::scrambled) compressor = "scrambled";
            else compressor = "type" + std::to_string(a.type);
        } else if (a.role == fv::role::filter) {
            filters += a.type == fv::filter::x86 ? "+x86" : a.type == fv::filter::ppc ? "+ppc" : "+filter";
        }
    }
    return compressor + filters;
}

std::string time_text(std::uint64_t filetime) {
    std::time_t t = static_cast<std::time_t>((static_cast<std::int64_t>(filetime) - 116444736000000000ll) / 10000000);
    std::tm local{};
    if (std::tm* p = std::localtime(&t)) local = *p;
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string utf8(const any::string& s) { return any::utf8_coder::to_utf8(s); }

// One line of the listing.
struct row {
    bool directory = false;
    bool has_data = false;  // files without data are not extracted, so not listed
    std::string path;       // UTF-8, below the archive's top
    std::uint64_t modified = fv::default_time;
    std::uint64_t size = 0;
    std::uint64_t resource_size = 0;
    std::string method;
    bool encrypted = false;
};

// Collects the rows in the order in which the names arrived. A folder that
// comes again (to get its time back after its files) keeps its first row.
class listing : public fv::walk_events {
public:
    explicit listing(bool head_cipher) : head_cipher_(head_cipher) {}

    void folder_named(const fv::entry& e) override {
        if (!folder_ids_.insert(e.id).second) return;
        row& r = rows.emplace_back();
        r.directory = true;
        r.path = utf8(e.relative_path());
        set_time(r, e);
    }
    void file_named(const fv::entry& e) override {
        file_rows_[&e] = rows.size();
        row& r = rows.emplace_back();
        r.encrypted = head_cipher_;
        set_time(r, e);
    }
    void block_begun(const fv::block_info& b) override {
        const std::string method = method_name(*b.algorithms);
        const bool encrypted = head_cipher_ || b.algorithms->has_cipher();
        for (const fv::fork_piece& piece : b.pieces) {
            row& r = rows[file_rows_.at(piece.file)];
            r.has_data = true;
            r.path = utf8(piece.file->relative_path());
            (piece.fork_type == fv::fork_type::resource ? r.resource_size : r.size) += piece.size;
            r.method = method;
            r.encrypted = encrypted;
        }
    }
    stream::output& fork_begun(const fv::fork_piece&) override { return sink_; }

    std::vector<row> rows;

private:
    static void set_time(row& r, const fv::entry& e) {
        if (e.properties.has(fv::property::modified)) r.modified = e.properties.modified;
    }

    bool head_cipher_;
    std::set<std::uint64_t> folder_ids_;
    std::map<const fv::entry*, std::size_t> file_rows_;
    stream::counting_output sink_;
};

// Decodes every block into nothing; the walk checks sizes and check values.
class checker : public fv::walk_events {
public:
    explicit checker(progress_meter* verbose_meter) : meter_(verbose_meter) {}

    void block_begun(const fv::block_info& b) override {
        if (meter_ == nullptr) return;
        for (const fv::fork_piece& piece : b.pieces) meter_->note("testing " + utf8(piece.file->relative_path()));
    }
    stream::output& fork_begun(const fv::fork_piece&) override { return sink_; }

private:
    progress_meter* meter_;
    stream::counting_output sink_;
};

}  // namespace

int list_command(const std::vector<std::string>& words) {
    arguments args(words, read_options);
    if (args.has("help")) {
        std::fputs(list_help, stdout);
        return success;
    }
    if (args.operands().size() != 1) throw usage_error{"list needs one archive"};
    bool quiet = args.has("quiet");
    passphrase_source passphrases(args);
    reader_session session(args.operands()[0], passphrases, nullptr);
    std::vector<row> rows;
    fv::walk_totals totals;
    session.run([&] {
        listing collected(session.reader().head().header.algorithms.has_cipher());
        totals = session.reader().walk(collected, fv::block_data::skip);
        rows = std::move(collected.rows);
    });

    if (!quiet) std::printf("%-19s  %12s  %-12s %-3s  %s\n", "Modified", "Size", "Method", "Enc", "Name");
    for (const row& it : rows) {
        if (!it.directory && !it.has_data) continue;
        if (quiet) {
            std::printf("%s%s\n", it.path.c_str(), it.directory ? "/" : "");
            continue;
        }
        std::string size = it.directory ? "<dir>" : std::to_string(it.size);
        std::printf("%-19s  %12s  %-12s %-3s  %s%s\n", time_text(it.modified).c_str(), size.c_str(),
                    it.directory ? "" : it.method.c_str(), it.encrypted ? "yes" : "", it.path.c_str(),
                    it.directory ? "/" : "");
        if (it.resource_size)
            std::printf("%-19s  %12s  %-12s %-3s  %s (resource fork)\n", "", std::to_string(it.resource_size).c_str(),
                        it.method.c_str(), it.encrypted ? "yes" : "", it.path.c_str());
    }
    if (!quiet)
        std::printf("%llu files, %llu folders, %s\n", static_cast<unsigned long long>(totals.files),
                    static_cast<unsigned long long>(totals.folders), size_text(totals.bytes).c_str());
    return success;
}

int test_command(const std::vector<std::string>& words) {
    arguments args(words, read_options);
    if (args.has("help")) {
        std::fputs(test_help, stdout);
        return success;
    }
    if (args.operands().size() != 1) throw usage_error{"test needs one archive"};
    when_interrupted(args.operands()[0] + " was not tested to its end");
    use_decoding_threads(args);
    bool quiet = args.has("quiet");
    passphrase_source passphrases(args);
    std::uint64_t archive_size = file_size_or_zero(args.operands()[0]);
    progress_meter meter(quiet, archive_size);
    reader_session session(args.operands()[0], passphrases, &meter);
    checker check(args.has("verbose") ? &meter : nullptr);
    fv::walk_totals totals;
    session.run([&] { totals = session.reader().walk(check, fv::block_data::decode); });
    meter.finish();
    if (!quiet)
        say(args.operands()[0] + ": everything is OK (" + std::to_string(totals.files) + " files, " +
            size_text(totals.bytes) + ")");
    return success;
}

}  // namespace velk
