// velk list / velk test: walk an archive's elements without writing a file.
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <vector>

#include "any/string.h"
#include "any/utf8_coder.h"
#include "any/visible.h"
#include "format/exception.h"
#include "format/velk/archive.h"
#include "format/velk/client.h"
#include "format/velk/listing.h"
#include "format/velk/settings.h"
#include "io/path.h"
#include "progress.h"
#include "reading.h"
#include "selection.h"
#include "stream/counting_output.h"
#include "threads.h"
#include "tool.h"

namespace velk {

namespace fv = format::velk;

namespace {

// Reads an archive through a reader session and reports on it without extracting. Listing skips
// the block data, collects entries and blocks in a listing, filters the entries by PATH and prints
// them as JSON, names, or a short or long table. Testing sends the same walk through a checker
// that has every block decoded into a sink, so reaching its summary means that no check failed.
// Both commands fill variables outside the function given to session.run and print after it
// returns. The date helpers support the time column where the system cannot convert a time.
constexpr option_spec read_options[] = {
    {"help", 'h', false},
    {"quiet", 'q', false},
    {"verbose", 'v', false},
    {"passphrase-file", 0, true},
    {"passphrase-fd", 0, true},
    {"threads", 'j', true},
};

// There is no threads option here, because listing decodes no block data.
constexpr option_spec list_options[] = {
    {"help", 'h', false},         {"quiet", 'q', false},         {"verbose", 'v', false},
    {"passphrase-file", 0, true}, {"passphrase-fd", 0, true},    {"long", 'l', false},
    {"json", 0, false},
};

const char* list_help =
    "usage: velk list [options] ARCHIVE [PATH...]\n"
    "\n"
    "Lists the folders and files of an archive or a self-extractor: time,\n"
    "size, method, whether encrypted, and name; with PATHs only those (as\n"
    "velk extract selects them).\n"
    "\n"
    "  -l, --long            also the packed size of each file's block and the\n"
    "                        ratio (a block of several files says so), the\n"
    "                        attributes and the block's CRC-32\n"
    "      --json            one JSON object a line for each entry, for scripts\n"
    "      --passphrase-file=FILE   passphrase for an archive with encrypted names\n"
    "      --passphrase-fd=N        read it from descriptor N\n"
    "  -q, --quiet           names only\n"
    "  -v, --verbose         a self-extractor's installer settings too\n"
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

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end of a year.
    y -= m <= 2;
    // Rounds down for negative years as well: -1 gives era -1, where plain division would give 0.
    // The year of the era is thus within 0 to 399 and can be unsigned.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // March becomes month 0 and February month 11; (153 * month + 2) / 5 is the number of days
    // before that month. April is month 1 and gives 155 / 5 = 31, the length of March.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01 the year is 1969, the era 4 and the day of the era 135080; 584388 + 135080 -
    // 719468 is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::tm civil_from_seconds(std::int64_t seconds) {
    std::int64_t days = seconds / 86400, rest = seconds % 86400;
    // Division rounds toward zero, so a time before 1970 leaves a negative rest. -1 second becomes
    // day -1 and second 86399, which is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out of the day of the era before dividing by 365. For day 135079 this is
    // (135079 - 92 + 3 - 0) / 365 = 369, and with era 4 the year is 1969.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    // The weekday and the day of the year stay zero; time_text prints only the date and the time
    // of day.
    std::tm t{};
    t.tm_mday = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.tm_mon = static_cast<int>(mp < 10 ? mp + 3 : mp - 9) - 1;
    // January and February get back the year that counting from March took from them; tm_year
    // itself counts from 1900.
    t.tm_year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (t.tm_mon < 2)) - 1900;
    t.tm_hour = static_cast<int>(rest / 3600);
    t.tm_min = static_cast<int>(rest / 60 % 60);
    t.tm_sec = static_cast<int>(rest % 60);
    return t;
}

std::string time_text(std::uint64_t filetime) {
    // The archive's time counts steps of 100 nanoseconds from 1601; the subtraction moves its
    // start to 1970 and the division leaves whole seconds. 116444736010000000 gives 1.
    const std::int64_t seconds = (static_cast<std::int64_t>(filetime) - 116444736000000000ll) / 10000000;
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (std::tm* p = std::localtime(&t)) {
        local = *p;
    } else {
        // Windows converts no time before 1970: the date is counted here,
        // in the local offset of the first day the system converts.
        std::time_t first = 86400;
        std::tm l{}, u{};
        // localtime and gmtime may return the same static buffer, so each result is copied before
        // the next call.
        if (std::tm* p = std::localtime(&first)) l = *p;
        if (std::tm* p = std::gmtime(&first)) u = *p;
        // The dates count as well as the clock times, since the two may fall on different days.
        // Five hours west of UTC the local clock shows 19:00 on the day before: -86400 + 68400 =
        // -18000 seconds.
        const std::int64_t offset =
            (days_from_civil(l.tm_year + 1900, static_cast<unsigned>(l.tm_mon + 1), static_cast<unsigned>(l.tm_mday)) -
             days_from_civil(u.tm_year + 1900, static_cast<unsigned>(u.tm_mon + 1), static_cast<unsigned>(u.tm_mday))) *
                86400 +
            (l.tm_hour - u.tm_hour) * 3600 + (l.tm_min - u.tm_min) * 60;
        local = civil_from_seconds(seconds + offset);
    }
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::string utf8(const any::string& s) { return any::utf8_coder::to_utf8(s); }
// A name as a line shows it: control characters escaped.
std::string shown(const any::string& s) { return any::visible(utf8(s)); }

// Decodes every block into nothing; the walk checks sizes and check values.
class checker : public fv::walk_events {
public:
    // The meter is borrowed and must outlive the checker; null means that no file names are noted.
    explicit checker(progress_meter* verbose_meter) : meter_(verbose_meter) {}

    void block_begun(const fv::block_info& b) override {
        if (meter_ == nullptr) return;
        for (const fv::fork_piece& piece : b.pieces) meter_->note("testing " + utf8(piece.file->relative_path()));
    }
    // All forks share one sink. It is a member because the caller writes through the returned
    // reference after this call has ended.
    stream::output& fork_begun(const fv::fork_piece&) override { return sink_; }

private:
    progress_meter* meter_;
    stream::counting_output sink_;
};

}  // namespace

std::string json_string(const std::string& utf8_text) {
    std::string out = "\"";
    // The bytes are taken as unsigned so that those from 0x80 up, which make up UTF-8 sequences,
    // pass through unchanged; as negative values they would count as control characters.
    for (unsigned char c : utf8_text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char e[8];
            std::snprintf(e, sizeof e, "\\u%04x", c);
            out += e;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string ratio_text(std::uint64_t packed, std::uint64_t size) {
    char text[16];
    // An empty block counts as 100.0%, which avoids a division by zero; 250 packed bytes of 1000
    // give 25.0%.
    std::snprintf(text, sizeof text, "%.1f%%", size ? 100.0 * static_cast<double>(packed) / static_cast<double>(size) : 100.0);
    return text;
}

std::string attributes_text(std::uint32_t a) {
    char text[16];
    // Pads to four hexadecimal digits, 32 giving 0020; a value above 0xffff takes more digits and
    // is not cut.
    std::snprintf(text, sizeof text, "%04x", a);
    return text;
}

int list_command(const std::vector<std::string>& words) {
    arguments args(words, list_options);
    if (args.has("help")) {
        std::fputs(list_help, stdout);
        return success;
    }
    if (args.operands().empty()) throw usage_error{"list needs one archive"};
    bool quiet = args.has("quiet"), long_form = args.has("long"), json = args.has("json");
    if (json && (long_form || quiet)) throw usage_error{"--json goes alone, without --long or --quiet"};
    selection chosen(std::vector<std::string>(args.operands().begin() + 1, args.operands().end()));
    passphrase_source passphrases(args);
    reader_session session(args.operands()[0], passphrases, nullptr);
    // These live outside the function below because the listing that fills them ends with it.
    std::vector<fv::listed_entry> rows;
    std::map<std::uint64_t, fv::listed_block> blocks;
    fv::walk_totals totals;
    std::optional<fv::installer_settings> installer;
    session.run([&] {
        // The settings are plain text, so they are left out where they would disturb names-only or
        // JSON output.
        if (args.has("verbose") && !quiet && !json) {
            installer = fv::read_settings(session.reader());
            // The settings were read through this same reader, so it is opened for sequential
            // reading before the walk uses it.
            session.reader().open_sequential();
        }
        fv::listing collected(session.reader().head_algorithms().has_cipher());
        totals = session.reader().walk(collected, fv::block_data::skip);
        rows = collected.entries();
        blocks = collected.blocks();
    });
    // Only rows are dropped. The blocks keep their full figures, so a file shown alone still says
    // how many files share its block.
    std::erase_if(rows, [&](const fv::listed_entry& r) { return !chosen.selects(r.path.wide()); });
    // Comes before the first line of output, so a PATH that matches nothing is reported without a
    // partial list.
    chosen.check_all_used();

    if (installer) {
        std::printf("Installer settings:\n");
        for (const std::string& line : fv::describe(*installer)) std::printf("  %s\n", line.c_str());
    }
    if (json) {
        for (const fv::listed_entry& it : rows) {
            // The path is escaped for JSON only and not passed through shown, so a script can
            // recover the exact name.
            std::string line = "{\"path\":" + json_string(utf8(it.path)) + ",\"type\":\"" +
                               (it.directory ? "folder" : "file") + "\",\"modified\":" +
                               json_string(time_text(it.modified));
            if (!it.directory) {
                const fv::listed_block& b = blocks[it.block];
                line += ",\"size\":" + std::to_string(it.size);
                // Keys without a value are left out rather than written as zero or empty: this one
                // without a resource fork, crc32 without a check value, and everything after
                // modified for a folder.
                if (it.resource_size) line += ",\"resource_size\":" + std::to_string(it.resource_size);
                line += ",\"method\":" + json_string(it.method) + ",\"encrypted\":" + (it.encrypted ? "true" : "false") +
                        ",\"attributes\":" + std::to_string(it.attributes) + ",\"block\":" + std::to_string(it.block) +
                        ",\"block_files\":" + std::to_string(b.files) + ",\"block_size\":" +
                        std::to_string(b.size) + ",\"packed\":" + std::to_string(b.packed);
                if (!b.crc32.empty()) line += ",\"crc32\":\"" + b.crc32 + "\"";
            }
            std::printf("%s}\n", line.c_str());
        }
        // Leaves before the header and the totals, so that every line of the output is a JSON
        // object.
        return success;
    }
    if (!quiet) {
        // The column widths here must match those of the row formats below, or the headings drift
        // from their columns.
        if (long_form)
            std::printf("%-19s  %12s  %12s  %6s  %-12s %-3s %-4s  %-8s  %s\n", "Modified", "Size", "Packed", "Ratio",
                        "Method", "Enc", "Attr", "CRC", "Name");
        else
            std::printf("%-19s  %12s  %-12s %-3s  %s\n", "Modified", "Size", "Method", "Enc", "Name");
    }
    for (const fv::listed_entry& it : rows) {
        const std::string path = shown(it.path);
        if (quiet) {
            std::printf("%s%s\n", path.c_str(), it.directory ? "/" : "");
            continue;
        }
        std::string size = it.directory ? "<dir>" : std::to_string(it.size);
        if (long_form) {
            std::string packed, ratio, shared, check;
            if (!it.directory) {
                // Packed size, ratio and CRC belong to the block, not to the file. Three files in
                // a block of 1000 bytes packed to 400 each show 400 and 40.0%, and the suffix
                // tells that they share it.
                const fv::listed_block& b = blocks[it.block];
                check = b.crc32;
                packed = std::to_string(b.packed);
                ratio = ratio_text(b.packed, b.size);
                if (b.files > 1)
                    shared = "  (block " + std::to_string(it.block) + " of " + std::to_string(b.files) + " files)";
            }
            std::printf("%-19s  %12s  %12s  %6s  %-12s %-3s %-4s  %-8s  %s%s%s\n", time_text(it.modified).c_str(),
                        size.c_str(), packed.c_str(), ratio.c_str(), it.directory ? "" : it.method.c_str(),
                        it.encrypted ? "yes" : "", it.directory ? "" : attributes_text(it.attributes).c_str(),
                        check.c_str(), path.c_str(), it.directory ? "/" : "", shared.c_str());
        } else {
            std::printf("%-19s  %12s  %-12s %-3s  %s%s\n", time_text(it.modified).c_str(), size.c_str(),
                        it.directory ? "" : it.method.c_str(), it.encrypted ? "yes" : "", path.c_str(),
                        it.directory ? "/" : "");
        }
        // A resource fork gets a line of its own in the short layout, under --long too; its block
        // figures are not repeated.
        if (it.resource_size)
            std::printf("%-19s  %12s  %-12s %-3s  %s (resource fork)\n", "", std::to_string(it.resource_size).c_str(),
                        it.method.c_str(), it.encrypted ? "yes" : "", path.c_str());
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
    // Exactly one operand: a test covers the whole archive and takes no PATHs.
    if (args.operands().size() != 1) throw usage_error{"test needs one archive"};
    when_interrupted(args.operands()[0] + " was not tested to its end");
    use_decoding_threads(args);
    bool quiet = args.has("quiet");
    passphrase_source passphrases(args);
    std::uint64_t archive_size = file_size_or_zero(args.operands()[0]);
    // Declared before the session and the checker, which hold pointers to it, so that it is
    // destroyed after them.
    progress_meter meter(quiet, archive_size);
    reader_session session(args.operands()[0], passphrases, &meter);
    checker check(args.has("verbose") ? &meter : nullptr);
    fv::walk_totals totals;
    // Failed checks leave by an exception, so the message below is reached only when the walk came
    // to its end.
    session.run([&] { totals = session.reader().walk(check, fv::block_data::decode); });
    meter.finish();
    if (!quiet)
        say(args.operands()[0] + ": everything is OK (" + std::to_string(totals.files) + " files, " +
            size_text(totals.bytes) + ")");
    return success;
}

}  // namespace velk
