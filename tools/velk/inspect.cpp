// velk list / velk test: walk an archive's elements without writing a file.
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "any/string.h"
#include "any/utf8_coder.h"
#include "any/visible.h"
#include "archive_source.h"
#include "format/exception.h"
#include "format/velk/archive.h"
#include "format/velk/client.h"
#include "format/velk/listing.h"
#include "format/velk/settings.h"
#include "io/calendar.h"
#include "io/metadata.h"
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

// Options of the test command: long name, short letter (0 for none), and whether a value follows.
constexpr option_rule read_options[] = {
    {"help", 'h', false},
    {"quiet", 'q', false},
    {"verbose", 'v', false},
    {"passphrase-file", 0, true},
    {"passphrase-fd", 0, true},
    {"threads", 'j', true},
};

// No --threads here, since listing skips the blocks' data instead of decoding it.
constexpr option_rule list_options[] = {
    {"help", 'h', false},         {"quiet", 'q', false},         {"verbose", 'v', false},
    {"passphrase-file", 0, true}, {"passphrase-fd", 0, true},    {"long", 'l', false},
    {"json", 0, false},
};

const char* list_help =
    "usage: velk list [options] ARCHIVE [PATH...]\n"
    "\n"
    "Lists the folders, files and links of an archive or a self-extractor:\n"
    "time, size (<link> for a link), method, whether encrypted, and name (a\n"
    "symbolic link as NAME -> TEXT, a hard link as NAME (hard link to\n"
    "PATH)); with PATHs only those (as velk extract selects them). An\n"
    "ARCHIVE of - is standard input.\n"
    "\n"
    "  -l, --long            also the mode (as -rwxr-xr-x: d a folder, l a\n"
    "                        symbolic link, h a hard link), the owner and group\n"
    "                        (by name where stored, else by number), the\n"
    "                        attributes and, on the first row of each block, its\n"
    "                        packed size, ratio and CRC-32 (- when it has none:\n"
    "                        made with --no-crc)\n"
    "      --json            one JSON object a line for each entry, for scripts:\n"
    "                        path, type (file, folder, link or hard_link),\n"
    "                        modified (UTC, as 2001-02-03T04:05:06Z), mode (octal\n"
    "                        text such as \"0755\", when stored), uid and gid\n"
    "                        (numbers) and owner and group (names) when stored,\n"
    "                        target for links (the text, or the path of the\n"
    "                        file); for files also size, resource_size (when not\n"
    "                        0), method, encrypted, attributes (Windows\n"
    "                        attributes, a number), block, block_files,\n"
    "                        block_size, packed and crc32 (hex, when the block\n"
    "                        has one)\n"
    "      --passphrase-file=FILE   passphrase for an archive with encrypted names\n"
    "      --passphrase-fd=N        read it from descriptor N\n"
    "  -q, --quiet           names only\n"
    "  -v, --verbose         a self-extractor's installer settings too\n"
    "  -h, --help            this text\n";

const char* test_help =
    "usage: velk test [options] ARCHIVE\n"
    "\n"
    "Decodes everything in an archive or a self-extractor and checks every\n"
    "CRC, without writing a file. Files stored without a CRC (--no-crc) are\n"
    "decoded but cannot be checked; the summary says so. An ARCHIVE of - is\n"
    "standard input.\n"
    "\n"
    "      --passphrase-file=FILE   the first line of FILE is the passphrase\n"
    "      --passphrase-fd=N        read the passphrase from descriptor N\n"
    "  -q, --quiet           no progress, no summary\n"
    "  -v, --verbose         name every file tested\n"
    "  -j, --threads=N       decode on N threads (default: the processors, fewer when\n"
    "                        memory would not hold their blocks; 1 decodes on this\n"
    "                        thread alone)\n"
    "  -h, --help            this text\n";

// A civil time (io's calendar) as the C library's broken-down time.
std::tm civil_from_seconds(std::int64_t seconds) {
    // Only the date and time fields are filled, shifted to the C library's bases: February 2001
    // becomes tm_year 101 and tm_mon 1. Weekday, day of the year and the daylight flag stay 0, so
    // use the result only for fields that are set here.
    const io::civil_time c = io::civil_from_seconds(seconds);
    std::tm t{};
    t.tm_year = static_cast<int>(c.year - 1900);
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    return t;
}

std::string time_text(std::uint64_t filetime) {
    // The subtraction is unsigned and wraps for a time before 1970; the cast to a signed type
    // turns that into a negative number of ticks.
    const std::int64_t seconds = (static_cast<std::int64_t>(filetime - io::unix_epoch)) / io::ticks_per_second;
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // localtime returns null for a time it cannot convert. Its result may sit in storage shared
    // with later calls, hence the immediate copy.
    if (std::tm* p = std::localtime(&t)) {
        local = *p;
    } else {
        // Windows converts no time before 1970: the date is counted here,
        // in the local offset of the first day the system converts.
        std::time_t first = 86400;
        std::tm l{}, u{};
        // localtime and gmtime may return the same static buffer, so the local time is copied out
        // before gmtime is called.
        if (std::tm* p = std::localtime(&first)) l = *p;
        if (std::tm* p = std::gmtime(&first)) u = *p;
        // Local time minus UTC for the same instant, in seconds. Counting days as well handles a
        // zone where the date differs: five hours west of UTC, the instant is January 1 19:00
        // locally and January 2 00:00 in UTC, so -86400 + 19 * 3600 = -18000.
        const std::int64_t offset =
            (io::days_from_civil(l.tm_year + 1900, l.tm_mon + 1, l.tm_mday) -
             io::days_from_civil(u.tm_year + 1900, u.tm_mon + 1, u.tm_mday)) *
                86400 +
            (l.tm_hour - u.tm_hour) * 3600 + (l.tm_min - u.tm_min) * 60;
        // With the offset added, the calendar function, which knows no zones, yields local fields.
        local = civil_from_seconds(seconds + offset);
    }
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// ISO 8601 in UTC, to the second.
std::string utc_text(std::uint64_t filetime) {
    const std::int64_t ticks = static_cast<std::int64_t>(filetime - io::unix_epoch);
    std::int64_t seconds = ticks / io::ticks_per_second;
    // Division truncates toward zero, so one tick before 1970 gives 0 seconds and a negative
    // remainder; the decrement makes it -1, shown as 1969-12-31T23:59:59Z.
    if (ticks % io::ticks_per_second < 0) --seconds;  // rounded down before 1970 too
    const std::tm t = civil_from_seconds(seconds);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

// Whether a block's algorithms store a check value of its data.
bool carries_check(const fv::algorithm_list& list) {
    // One algorithm in the digest role is enough. Both the listing's CRC column and the counts of
    // the test command rest on this answer.
    for (const auto& a : list.entries)
        if (a.role == fv::role::digest) return true;
    return false;
}

// What the archive stores of an entry's mode and owner.
struct entry_facts {
    // Empty when the entry stores no permissions, which differs from a stored mode of 0: the first
    // leaves the column blank, the second shows as ten characters.
    std::optional<std::uint32_t> mode;
    std::optional<std::uint32_t> user, group;
    // An empty name means that none was stored, and the number is shown instead.
    std::string user_name, group_name;
};

// "-rwxr-xr-x": the kind, then the permission, set-id and sticky bits.
std::string mode_text(const fv::listed_entry& e, std::uint32_t mode) {
    // A link is recognised before a folder, so an entry with both flags set gets a link's letter.
    // A non-empty hard_target tells a hard link from a symbolic one.
    std::string t = e.link ? (e.hard_target.empty() ? "l" : "h") : e.directory ? "d" : "-";
    static constexpr char letters[] = "rwxrwxrwx";
    // The mask moves from the owner's read bit (0400) down to the others' execute bit (0001), so
    // 0755 gives rwxr-xr-x.
    for (int i = 0; i < 9; ++i) t += (mode & (0400u >> i)) ? letters[i] : '-';
    // Set-id and sticky bits have no column of their own and replace an execute letter, at index
    // 3, 6 or 9 because index 0 holds the kind. This must run after the loop, as it reads the
    // letter written there: 04755 gives -rwsr-xr-x, while 04644, without execute, gives
    // -rwSr--r--.
    const auto special = [&](int at, std::uint32_t bit, char with_x, char without_x) {
        if (mode & bit) t[static_cast<std::size_t>(at)] = t[static_cast<std::size_t>(at)] == '-' ? without_x : with_x;
    };
    special(3, 04000, 's', 'S');
    special(6, 02000, 's', 'S');
    special(9, 01000, 't', 'T');
    return t;
}

// "user/group", by name where stored, else by number; empty when neither is.
std::string owner_text(const entry_facts& f) {
    // The user number decides whether there is an owner at all. After that, user and group fall
    // back to numbers separately, so user 1000 without a name in a group named staff gives
    // 1000/staff.
    if (!f.user) return {};
    const std::string user = f.user_name.empty() ? std::to_string(*f.user) : f.user_name;
    const std::string group = f.group_name.empty() ? std::to_string(f.group.value_or(0)) : f.group_name;
    return user + "/" + group;
}

// The listing, with what it leaves out: each entry's mode as stored and
// whether each block carries a check value. Rows are kept as the listing
// keeps them, so that the modes line up with its entries().
class detailed_listing : public fv::listing {
public:
    using fv::listing::listing;

    void folder_named(const fv::entry& e) override {
        fv::listing::folder_named(e);
        // A folder named again with the same id adds no second row; an extra one would shift the
        // facts of the entries after it.
        if (folder_ids_.insert(e.id).second) rows_.push_back({true, false, facts_of(e)});
    }
    void file_named(const fv::entry& e) override {
        fv::listing::file_named(e);
        // Taken before the push_back, so it is the index of the row about to be added. The key is
        // the entry's address, by which block_begun finds the row again.
        file_rows_[&e] = rows_.size();
        rows_.push_back({false, false, facts_of(e)});
    }
    void link_named(const fv::entry& e) override {
        fv::listing::link_named(e);
        // Links are marked as having data from the start: only files are in file_rows_, so no
        // block could mark them later and facts() would drop them.
        rows_.push_back({false, true, facts_of(e)});
    }
    void block_begun(const fv::block_info& b) override {
        fv::listing::block_begun(b);
        // A file named in several pieces just marks its row again. at() throws std::out_of_range
        // for a file that file_named has not seen, so names have to arrive before blocks.
        for (const fv::fork_piece& piece : b.pieces) rows_[file_rows_.at(piece.file)].has_data = true;
        checked_[b.id] = carries_check(*b.algorithms);
    }

    // In the order of entries().
    std::vector<entry_facts> facts() const {
        // Files that no block has mentioned are left out, so this must be called after the walk.
        // list_command pairs the result with entries() purely by index; a row too many or too few
        // here would give entries the mode and owner of others.
        std::vector<entry_facts> out;
        for (const row& r : rows_)
            if (r.directory || r.has_data) out.push_back(r.facts);
        return out;
    }
    // Returned as a copy, because list_command needs it after the listing itself is gone.
    std::map<std::uint64_t, bool> checked() const { return checked_; }

private:
    struct row {
        bool directory;
        // Set by block_begun for files. Folder rows leave it false and are kept because of the
        // directory flag.
        bool has_data;
        entry_facts facts;
    };
    static entry_facts facts_of(const fv::entry& e) {
        entry_facts f;
        const fv::item_properties& p = e.properties;
        // Without stored permissions the facts stay empty, names included, and the JSON output
        // leaves out mode, uid and gid.
        if (!p.has(fv::property::permissions)) return f;
        // Keeps the nine permission bits, set-id and sticky, and drops file type bits above them:
        // 0100755 becomes 0755.
        f.mode = p.permissions.mode & 07777;
        f.user = p.permissions.user;
        f.group = p.permissions.group;
        f.user_name = p.owner_name;
        f.group_name = p.group_name;
        return f;
    }

    // Append only: file_rows_ holds indices into this vector, so removing or reordering rows would
    // break them.
    std::vector<row> rows_;
    std::set<std::uint64_t> folder_ids_;
    std::map<const fv::entry*, std::size_t> file_rows_;
    std::map<std::uint64_t, bool> checked_;
};

std::string utf8(const any::string& s) { return any::utf8_coder::to_utf8(s); }
// A name as a line shows it: control characters escaped.
std::string shown(const any::string& s) { return any::visible(utf8(s)); }

// Decodes every block into nothing; the walk checks sizes and check values.
class checker : public fv::walk_events {
public:
    // The meter is borrowed and must outlive the checker. Null means that file names are not to be
    // reported.
    explicit checker(progress_meter* verbose_meter) : meter_(verbose_meter) {}

    void block_begun(const fv::block_info& b) override {
        ++blocks;
        if (!carries_check(*b.algorithms)) {
            ++unchecked_blocks;
            // A file can come up in more than one piece. The set counts it once, while the sizes
            // of all its pieces are added up.
            for (const fv::fork_piece& piece : b.pieces) {
                unchecked_files.insert(piece.file);
                unchecked_bytes += piece.size;
            }
        }
        // Comes after the counting, so that the summary's figures do not depend on --verbose.
        if (meter_ == nullptr) return;
        for (const fv::fork_piece& piece : b.pieces) meter_->note("testing " + utf8(piece.file->relative_path()));
    }
    // One sink takes the data of all forks. It is a member because the returned reference has to
    // stay valid after this call, while the fork is written.
    stream::output& fork_begun(const fv::fork_piece&) override { return sink_; }

    // Blocks without a check value are decoded whole, but nothing tells
    // whether their bytes are the ones that were stored.
    std::uint64_t blocks = 0, unchecked_blocks = 0, unchecked_bytes = 0;
    // The pointers serve only as identities; test_command asks for the number of files and does
    // not follow them.
    std::set<const fv::entry*> unchecked_files;

private:
    progress_meter* meter_;
    stream::counting_output sink_;
};

}  // namespace

// Wraps text that is already UTF-8 in quotes. Bytes from 0x80 up are copied as they are, so
// multi-byte characters survive, and invalid input is neither detected nor repaired.
std::string json_string(const std::string& utf8_text) {
    std::string out = "\"";
    // unsigned char matters: with a signed char, bytes from 0x80 up would be negative and be taken
    // for control characters below.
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
    // Packed size as a share of the original, so smaller is better: 250 of 1000 gives 25.0%. A
    // size of 0 reports 100.0% instead of dividing by zero.
    std::snprintf(text, sizeof text, "%.1f%%", size ? 100.0 * static_cast<double>(packed) / static_cast<double>(size) : 100.0);
    return text;
}

std::string attributes_text(std::uint32_t a) {
    char text[16];
    // Four hex digits are the minimum, not a limit: 0x20 prints as 0020, and a value above 0xFFFF
    // takes more digits and widens its column.
    std::snprintf(text, sizeof text, "%04x", a);
    return text;
}

// Works in three stages: collect everything inside the session, reduce it to the chosen PATHs,
// then print it as JSON, bare names or a table. Nothing is printed before the walk has ended and
// the PATHs are checked, so an archive that fails in the walk leaves no partial listing.
int list_command(const std::vector<std::string>& words) {
    arguments args(words, list_options);
    if (args.has("help")) {
        std::fputs(list_help, stdout);
        return success;
    }
    if (args.operands().empty()) throw usage_error{"list needs one archive"};
    bool quiet = args.has("quiet"), long_form = args.has("long"), json = args.has("json");
    if (json && (long_form || quiet)) throw usage_error{"--json goes alone, without --long or --quiet"};
    // The first operand is the archive and the rest are PATHs. The check for empty operands above
    // is what makes begin() + 1 valid.
    selection chosen(std::vector<std::string>(args.operands().begin() + 1, args.operands().end()));
    refuse_shared_input(args, args.operands()[0]);
    passphrase_source passphrases(args);
    archive_source source(args.operands()[0]);
    reader_session session(source, decoding_for(args), passphrases, nullptr);
    // These outlive the lambda below, whose listing is destroyed when it returns. They are
    // assigned and not appended to, so running the lambda again would replace the results instead
    // of doubling them.
    std::vector<fv::listed_entry> rows;
    std::map<std::uint64_t, fv::listed_block> blocks;
    std::vector<entry_facts> facts;
    std::map<std::uint64_t, bool> checked;
    std::optional<fv::installer_settings> installer;
    session.run([&] {
        // --verbose has no effect with --quiet or --json, whose output is meant to be names or
        // JSON objects alone.
        if (args.has("verbose") && !quiet && !json) installer = session.reader().settings();
        detailed_listing collected(session.reader().head_algorithms().has_cipher());
        // Only names and block descriptions are needed, so the data is passed over. The sizes and
        // CRCs shown are therefore the stored ones, not the result of a check.
        session.reader().walk(collected, fv::block_data::skip);
        rows = collected.entries();
        blocks = collected.blocks();
        facts = collected.facts();
        checked = collected.checked();
    });
    {
        std::vector<fv::listed_entry> kept;
        std::vector<entry_facts> kept_facts;
        // rows and facts are filtered in step, since later code matches them by index. blocks is
        // left whole, so a chosen file still shows the figures of its full block.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!chosen.selects(rows[i].path.wide())) continue;
            kept.push_back(std::move(rows[i]));
            kept_facts.push_back(std::move(facts[i]));
        }
        rows = std::move(kept);
        facts = std::move(kept_facts);
    }
    // Must follow the loop, whose calls to selects show which PATHs matched something.
    chosen.check_all_used();
    // The totals are those of what is listed, so that a pattern's totals are its own.
    std::uint64_t files = 0, folders = 0, links = 0, bytes = 0;
    // Links are tested first, as in the output below, so an entry is counted as the kind it is
    // shown as.
    for (const fv::listed_entry& it : rows) {
        if (it.link) {
            ++links;
        } else if (it.directory) {
            ++folders;
        } else {
            ++files;
            // The resource fork is included, so the total can exceed the sum of the Size column on
            // the file rows themselves.
            bytes += it.size + it.resource_size;
        }
    }

    if (installer) {
        std::printf("Installer settings:\n");
        for (const std::string& line : fv::describe(*installer)) std::printf("  %s\n", line.c_str());
    }
    if (json) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const fv::listed_entry& it = rows[i];
            const char* type = it.link ? (it.hard_target.empty() ? "link" : "hard_link")
                                       : it.directory ? "folder" : "file";
            // Uses utf8 and not shown: a script should get the real name back after JSON decoding,
            // not one altered for display. The object is left open here; optional keys bring their
            // own leading comma, and the closing brace is added when the line is printed.
            std::string line = "{\"path\":" + json_string(utf8(it.path)) + ",\"type\":\"" + type +
                               "\",\"modified\":" + json_string(utc_text(it.modified));
            const entry_facts& f = facts[i];
            if (f.mode) {
                char mode[16];
                // Quoted because JSON allows no leading zero in a number; a mode of 493 is written
                // as "0755".
                std::snprintf(mode, sizeof mode, "\"%04o\"", *f.mode);
                line += std::string(",\"mode\":") + mode;
            }
            if (f.user) {
                // uid and gid appear together; a missing group number is written as 0.
                line += ",\"uid\":" + std::to_string(*f.user) + ",\"gid\":" + std::to_string(f.group.value_or(0));
                if (!f.user_name.empty()) line += ",\"owner\":" + json_string(f.user_name);
                if (!f.group_name.empty()) line += ",\"group\":" + json_string(f.group_name);
            }
            if (it.link)
                line += ",\"target\":" + json_string(utf8(it.hard_target.empty() ? it.link_target : it.hard_target));
            if (!it.directory && !it.link) {
                // Block figures describe the whole block and are repeated for each of its files. A
                // script that adds up packed must count a block id once, or shared blocks are
                // counted several times.
                const fv::listed_block& b = blocks[it.block];
                line += ",\"size\":" + std::to_string(it.size);
                if (it.resource_size) line += ",\"resource_size\":" + std::to_string(it.resource_size);
                line += ",\"method\":" + json_string(it.method) + ",\"encrypted\":" + (it.encrypted ? "true" : "false") +
                        ",\"attributes\":" + std::to_string(it.attributes) + ",\"block\":" + std::to_string(it.block) +
                        ",\"block_files\":" + std::to_string(b.files) + ",\"block_size\":" +
                        std::to_string(b.size) + ",\"packed\":" + std::to_string(b.packed);
                if (!b.crc32.empty()) line += ",\"crc32\":\"" + b.crc32 + "\"";
            }
            std::printf("%s}\n", line.c_str());
        }
        // Leaves before the heading and the totals, so that standard output holds nothing but
        // objects, one to a line.
        return success;
    }
    if (!quiet) {
        // The widths must agree with those of the row formats below. 19 is the length of a time
        // such as 2001-02-03 04:05:06, and 10 that of a mode such as -rwxr-xr-x.
        if (long_form)
            std::printf("%-19s  %12s  %12s  %6s  %-12s %-3s %-10s  %-17s %-4s  %-8s  %s\n", "Modified", "Size", "Packed",
                        "Ratio", "Method", "Enc", "Mode", "Owner", "Attr", "CRC", "Name");
        else
            std::printf("%-19s  %12s  %-12s %-3s  %s\n", "Modified", "Size", "Method", "Enc", "Name");
    }
    std::set<std::uint64_t> blocks_shown;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const fv::listed_entry& it = rows[i];
        const std::string path = shown(it.path);
        // Owner names come out of the archive just as paths do, so they too have control
        // characters escaped before they reach a terminal.
        const std::string mode = facts[i].mode ? mode_text(it, *facts[i].mode) : "", owner = shown(any::string::from_narrow(owner_text(facts[i])));
        // Handled before links, so a quiet listing shows a link's name without its target.
        if (quiet) {
            std::printf("%s%s\n", path.c_str(), it.directory ? "/" : "");
            continue;
        }
        if (it.link) {
            // What extraction makes of it: the text as stored, or the file
            // it names again.
            const std::string what = it.hard_target.empty() ? " -> " + shown(it.link_target)
                                                            : " (hard link to " + shown(it.hard_target) + ")";
            // The empty strings hold the places of packed size, ratio, method, attributes and CRC,
            // which keeps a link's name in the same column as the others.
            if (long_form)
                std::printf("%-19s  %12s  %12s  %6s  %-12s %-3s %-10s  %-17s %-4s  %-8s  %s%s\n",
                            time_text(it.modified).c_str(), "<link>", "", "", "", it.encrypted ? "yes" : "", mode.c_str(),
                            owner.c_str(), "", "", path.c_str(), what.c_str());
            else
                std::printf("%-19s  %12s  %-12s %-3s  %s%s\n", time_text(it.modified).c_str(), "<link>", "",
                            it.encrypted ? "yes" : "", path.c_str(), what.c_str());
            continue;
        }
        std::string size = it.directory ? "<dir>" : std::to_string(it.size);
        if (long_form) {
            std::string packed, ratio, shared, check;
            // A block's figures are its own, not its files': they go on
            // the first row of the block, the others only name it.
            if (!it.directory) {
                const fv::listed_block& b = blocks[it.block];
                // insert reports true only the first time an id is added. First means first among
                // the listed rows: when PATHs leave out the block's first file, the next one shown
                // carries the figures.
                const bool first = blocks_shown.insert(it.block).second;
                if (first) {
                    // A dash tells that the block has no check value, whereas an empty column
                    // marks a later row of the same block.
                    check = checked[it.block] ? b.crc32 : "-";
                    packed = std::to_string(b.packed);
                    ratio = ratio_text(b.packed, b.size);
                }
                // A block holding one file needs no note. For a shared block, the first row gives
                // its id and number of files, later rows the id alone. The number covers the whole
                // block, including files that PATHs left out.
                if (b.files > 1)
                    shared = "  (block " + std::to_string(it.block) + (first ? ": " + counted(b.files, "file") : "") +
                             ")";
            }
            std::printf("%-19s  %12s  %12s  %6s  %-12s %-3s %-10s  %-17s %-4s  %-8s  %s%s%s\n",
                        time_text(it.modified).c_str(), size.c_str(), packed.c_str(), ratio.c_str(),
                        it.directory ? "" : it.method.c_str(), it.encrypted ? "yes" : "", mode.c_str(), owner.c_str(),
                        it.directory ? "" : attributes_text(it.attributes).c_str(), check.c_str(), path.c_str(),
                        it.directory ? "/" : "", shared.c_str());
        } else {
            std::printf("%-19s  %12s  %-12s %-3s  %s%s\n", time_text(it.modified).c_str(), size.c_str(),
                        it.directory ? "" : it.method.c_str(), it.encrypted ? "yes" : "", path.c_str(),
                        it.directory ? "/" : "");
        }
        // A resource fork gets a row of its own below its file, without a time. Links and quiet
        // listings have moved on to the next row before this point.
        if (it.resource_size)
            std::printf("%-19s  %12s  %-12s %-3s  %s (resource fork)\n", "", std::to_string(it.resource_size).c_str(),
                        it.method.c_str(), it.encrypted ? "yes" : "", path.c_str());
    }
    if (!quiet)
        std::printf("%s, %s%s, %s\n", counted(files, "file").c_str(), counted(folders, "folder").c_str(),
                    links ? (", " + counted(links, "link")).c_str() : "", size_text(bytes).c_str());
    return success;
}

// Decodes the archive through a checker that discards the data, then sums up how much of it could
// be verified.
int test_command(const std::vector<std::string>& words) {
    arguments args(words, read_options);
    if (args.has("help")) {
        std::fputs(test_help, stdout);
        return success;
    }
    if (args.operands().size() != 1) throw usage_error{"test needs one archive"};
    refuse_shared_input(args, args.operands()[0]);
    const fv::decoding_options decoding = decoding_for(args);
    bool quiet = args.has("quiet");
    passphrase_source passphrases(args);
    archive_source source(args.operands()[0]);
    // Needs the source's name, so it follows the opening of the source, and it comes before the
    // session so that the text is in place while decoding runs.
    when_interrupted(source.name() + " was not tested to its end");
    progress_meter meter(quiet, source.size());
    reader_session session(source, decoding, passphrases, &meter);
    checker check(args.has("verbose") ? &meter : nullptr);
    fv::walk_totals totals;
    // An exception from the walk leaves the function here, so the summary below is reached only
    // when the walk has run to its end.
    session.run([&] { totals = session.reader().walk(check, fv::block_data::decode); });
    meter.complete();
    if (!quiet) {
        const std::string& name = source.name();
        const std::string all = counted(totals.files, "file") + ", " + size_text(totals.bytes);
        // This case must be tested first. An archive without blocks has 0 unchecked of 0 blocks
        // and would otherwise match the next case, which reports that nothing could be checked.
        // With 2 of 5 blocks unchecked, neither matches and the last message names the files and
        // bytes concerned.
        if (check.unchecked_blocks == 0)
            say(name + ": everything is OK (" + all + ")");
        else if (check.unchecked_blocks == check.blocks)
            say(name + ": decoded everything (" + all + "), but could check nothing: the archive holds no CRC");
        else
            say(name + ": decoded everything (" + all + "); " + counted(check.unchecked_files.size(), "file") + " (" +
                size_text(check.unchecked_bytes) + ") without a CRC could not be checked");
    }
    return success;
}

}  // namespace velk
