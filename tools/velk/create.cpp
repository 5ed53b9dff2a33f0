// velk create / velk sfx: packs files and folders into an archive, or
// behind a self-extractor stub.
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <cstdio>
#include <span>
#include <utility>
#include <vector>

#include "any/drive_designator.h"
#include "any/utf8_coder.h"
#include "archive_source.h"
#include "console.h"
#include "create_duplicates.h"
#include "create_inputs.h"
#include "create_options.h"
#include "create_installer.h"
#include "create_settings.h"
#include "format/velk/constants.h"
#include "format/velk/writer/archive_builder.h"
#include "format/velk/writer/settings_writer.h"
#include "format/velk/writer/writer.h"
#include "io/entry_facts.h"
#include "io/exception.h"
#include "io/file_system.h"
#include "io/fork_stream.h"
#include "io/item.h"
#include "io/numbered_name.h"
#include "io/path.h"
#include "packing.h"
#include "progress.h"
#include "selection.h"
#include "sfx_windows.h"
#include "staged_output.h"
#include "stored_times.h"
#include "standard_output.h"
#include "stream/buffered_stream.h"
#include "stubs.h"
#include "tool.h"

namespace velk {

using format::velk::archive_builder;
using format::velk::codec_list;
using format::velk::property_block;

namespace {

// Returns true or throws: a refusal does not come back as false, and create_command relies on that
// by ignoring the result. The folder check stands before the one for `force`, so --force cannot
// get past it.
bool confirm_replace(const io::path& output, bool force) {
    const io::entry_kind kind = io::kind_of(output, true);
    if (kind == io::entry_kind::missing) return true;
    // Refused before anything is packed: the archive could never take its place.
    if (kind == io::entry_kind::directory)
        throw tool_error{display(output) + ": is a folder (the archive replaces only a file)"};
    if (force) return true;
    if (is_terminal(0)) {
        auto answer = read_answer("velk: " + display(output) + " exists; replace it? [y/N] ");
        // Looked at before the answer, so that Ctrl-C at the prompt counts as an interruption and
        // not as a "no". An input that ended gives no answer and is taken as a refusal.
        check_interruption();
        if (answer && (*answer == "y" || *answer == "Y" || *answer == "yes")) return true;
        throw tool_error{display(output) + " exists; nothing was written"};
    }
    throw tool_error{display(output) + " exists (use --force to replace it)"};
}

// Closes the fork when it goes out of scope, ignoring errors.
struct closing {
    // Held by reference: the file that owns the fork must be declared before this object, so that
    // the fork is closed while it still exists.
    io::fork& fork;
    ~closing() { fork.close(false); }
};

}  // namespace

void creation_problems::changed(std::string warning) {
    // The lock lets sources report from whichever thread reads them while another one calls tell()
    // or count().
    un::hold held(lock_);
    untold_.push_back(std::move(warning));
    ++count_;
}

std::uint64_t creation_problems::count() const {
    un::hold held(lock_);
    return count_;
}

// Shows the warnings gathered since the last call. They are swapped out under the lock and shown
// after it is released, so a source reporting a change does not wait for the terminal. A second
// call repeats nothing, and count_ keeps its value for the exit code.
void creation_problems::tell(progress_meter& meter) {
    std::vector<std::string> told;
    {
        un::hold held(lock_);
        told.swap(untold_);
    }
    for (const std::string& warning : told) meter.warn(warning);
}

// A file that grew since it was examined is cut at that size, one that
// shrank or could not be read on is padded with zeros, each with a warning
// (with --strict, the end of the run). A file of size 0 then is stored
// empty without being read: files of /proc and the like say 0 and give
// something else every time.
archive_builder::source file_source(io::path path, std::uint64_t size, creation_problems& problems) {
    // The path and size are copied into the source, but `problems` is held by reference and must
    // outlive it. The size is the one found when the entry was examined, and the fork has been
    // announced to the builder with it.
    return [path, size, &problems](stream::output& out) {
        if (size == 0) return;
        std::uint64_t left = size;
        std::string trouble;
        try {
            io::file f(path);
            f.data().open();
            closing close{f.data()};
            io::fork& in = f.data();
            // Holes are found, not read: a file of many gigabytes that
            // holds a few blocks passes in a moment. (The archive holds
            // their zeros all the same.)
            std::uint64_t at = 0;
            // A hole that starts at the size or later is just the end of the file, so such a file
            // is read straight through without asking for holes again.
            const bool sparse = in.next_hole(0) < size;
            in.set_position(0);
            std::vector<std::uint8_t> buffer(1 << 16);
            while (left > 0) {
                check_interruption();
                std::uint64_t want = std::min<std::uint64_t>(left, buffer.size());
                if (sparse) {
                    // For a file of 1,000,000 bytes with data just at 65,536 to 69,632, the first
                    // round fills 65,536 zeros, then reads 4,096 bytes; the next round fills the
                    // remaining 930,368 zeros and ends the loop.
                    const std::uint64_t data = in.next_data(at);
                    if (data > at) {
                        // Clipped to the recorded size, since the next data may lie beyond it in a
                        // file that has grown.
                        const std::uint64_t zeros = std::min(data, size) - at;
                        out.fill(zeros, 0);
                        at += zeros;
                        left -= zeros;
                        if (left == 0) break;
                    }
                    const std::uint64_t hole = in.next_hole(at);
                    // Stops the read where the next hole begins, so that the following round fills
                    // the hole's zeros without reading them.
                    if (hole > at) want = std::min(want, hole - at);
                    in.set_position(at);
                }
                const std::uint32_t n = in.read(buffer.data(), static_cast<std::uint32_t>(want));
                // The file ended early. What is still in `left` becomes the padding: 100 bytes
                // expected and 60 read leave 40 zeros to fill.
                if (n == 0) break;
                out.write(buffer.data(), n);
                at += n;
                left -= n;
            }
            // When the loop ends in a hole, the fork still stands behind the last data read. The
            // one-byte read below must start at `at` to tell whether the file goes on past its
            // recorded size.
            if (sparse) in.set_position(at);
            if (left > 0)
                trouble = "it shrank while it was read; stored padded with zeros to the " +
                          std::to_string(size) + " bytes it had";
            else if (std::uint8_t more = 0; in.read(&more, 1) == 1)
                trouble = "it grew while it was read; stored as its first " + std::to_string(size) + " bytes";
        } catch (const io::exception& e) {
            // `left` lives outside the try block, so it still says how many bytes are owed after a
            // failed open or read. If the open failed, that is the whole size.
            trouble = "it could not be read to its end (" + reason_of(e) + "); stored padded with zeros to the " +
                      std::to_string(size) + " bytes it had";
        }
        if (trouble.empty()) return;
        // The part after the semicolon tells how the file was stored, which is not true of a run
        // that ends here, so the message is cut there.
        if (problems.strict) throw tool_error{"cannot archive " + display(path) + ": " + trouble.substr(0, trouble.find(';')) + "; nothing was written (--strict)"};
        // After a file that grew `left` is 0 and no padding is added; otherwise this brings the
        // fork up to its announced size.
        out.fill(left, 0);
        problems.changed(display(path) + ": " + trouble);
    };
}

// The name as the archive stores it: one component on every system. A
// backslash (a separator on Windows) and the colon of a drive designator
// become "_"; empty when the name is only dots and blanks, which no
// extractor takes.
std::string stored_name(const any::string& stored) {
    // Worked on as UTF-16 units, so "a\b" becomes "a_b" and "C:notes" becomes "C_notes". Two names
    // can end up the same this way; create_command settles that, not this function.
    std::u16string name = stored.wide();
    for (char16_t& c : name)
        if (c == u'\\') c = u'_';
    // The designator is a letter and a colon, so the colon is at index 1. Colons elsewhere in the
    // name stay.
    if (any::starts_with_drive_designator(name)) name[1] = u'_';
    // Also true of an empty name, so callers need to test just for an empty result.
    if (name.find_first_not_of(u". ") == std::u16string::npos) return {};
    return any::utf8_coder::to_utf8(any::string(std::move(name)));
}

namespace {

std::span<const std::uint8_t> stub_for(const arguments& args) {
    // Without --target the stub is the one for the system velk runs on. An empty span from stub()
    // means that this build carries none for the target.
    target_system target = own_system();
    if (auto t = args.value("target")) {
        if (*t == "windows") target = target_system::windows;
        else if (*t == "linux") target = target_system::linux;
        else throw usage_error{"--target must be windows or linux"};
    }
    std::span<const std::uint8_t> bytes = stub(target);
    if (bytes.empty()) throw tool_error{std::string("the ") + system_name(target) + " stub is not built into this velk"};
    return bytes;
}

// Paths from a file or standard input, one a line (or NUL-separated);
// empty ones are passed over.
std::vector<std::string> listed_paths(const std::string& from, bool null_separated) {
    // The whole list is gathered before it is split, so a path that straddles two reads stays in
    // one piece.
    std::string text;
    char buffer[1 << 14];
    if (from == "-") {
        while (true) {
            long n = read_some(0, buffer, sizeof buffer);
            // Comes before the test for failure: a read broken off by an interruption also returns
            // a negative number, and would otherwise be reported as unreadable input.
            check_interruption();
            if (n < 0) throw tool_error{"standard input: cannot read the paths of -T"};
            if (n == 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
    } else {
        try {
            io::file in(io::from_native(from));
            in.data().open();
            closing close{in.data()};
            while (std::uint32_t n = in.data().read(buffer, sizeof buffer)) text.append(buffer, n);
        } catch (const io::exception& e) {
            throw tool_error{from + ": cannot read the paths of -T: " + io_reason(e)};
        }
    }
    std::vector<std::string> paths;
    const char end = null_separated ? '\0' : '\n';
    // A last path without an end mark counts too. With line ends, "a\r\n\nb" gives "a" and "b".
    for (std::size_t at = 0; at < text.size();) {
        std::size_t stop = text.find(end, at);
        if (stop == std::string::npos) stop = text.size();
        std::string p = text.substr(at, stop - at);
        // A carriage return is dropped just from lines, where it belongs to a Windows line end. In
        // a NUL-separated list it is part of the name and stays.
        if (!null_separated && !p.empty() && p.back() == '\r') p.pop_back();
        if (!p.empty()) paths.push_back(std::move(p));
        at = stop + 1;
    }
    return paths;
}

// The paths in command-line order, -C changing the folder that the
// following ones are found in (the output is always where velk runs).
void add_operands(input_tree& inputs, const arguments& args) {
    if (args.has("null") && !args.has("files-from")) throw usage_error{"--null belongs to -T (--files-from)"};
    std::size_t from_stdin = 0;
    // Counted because standard input can be read to its end once; a second list, or a passphrase
    // from descriptor 0, would find nothing left.
    for (const std::string& f : args.values("files-from")) from_stdin += f == "-";
    if (from_stdin > 1) throw usage_error{"-T - can be given once"};
    if (from_stdin && args.value("passphrase-fd") == std::string("0"))
        throw usage_error{"-T - and --passphrase-fd=0 both read standard input"};
    io::path base;
    bool output_seen = false;
    for (const arguments::word& w : args.in_order()) {
        if (w.name.empty()) {
            // The first operand is the output and is passed over: exchange returns false for it
            // and true for those after it.
            if (std::exchange(output_seen, true)) inputs.add_operand(base, io::from_native(w.value));
        } else if (w.name == "directory") {
            io::path dir = io::from_native(w.value);
            // A relative folder is taken from the one before it: -C x -C y finds the following
            // paths in x/y, while an absolute folder starts afresh.
            if (io::absolute(dir) != dir) {
                io::path joined = base;
                for (const any::string& c : dir.components()) joined.components().push_back(c);
                dir = std::move(joined);
            }
            if (io::kind_of(dir, true) != io::entry_kind::directory)
                throw tool_error{display(dir) + ": not a folder (-C)"};
            base = std::move(dir);
        } else if (w.name == "files-from") {
            // The listed paths are found in the folder that -C has set at this point of the
            // command line; a later -C does not touch them.
            for (const std::string& p : listed_paths(w.value, args.has("null")))
                inputs.add_operand(base, io::from_native(p));
        }
    }
}

// Who the stored entries belong to: as found, or as --owner and --group
// say (NAME, NAME:ID or a bare ID); --numeric-owner stores no names.
class owner_rules {
public:
    // Both options are parsed at construction, so a bad owner or group ends the run before the
    // inputs are gathered.
    explicit owner_rules(const arguments& args) : numeric_(args.has("numeric-owner")) {
        if (auto o = args.value("owner")) owner_ = parse(*o, "--owner", io::user_id);
        if (auto g = args.value("group")) group_ = parse(*g, "--group", io::group_id);
    }
    void store(property_block& props, const io::item_metadata& m, const io::entry_facts& f) {
        // With no owner from the system and none from the options there is nothing to store. One
        // option is enough to go on: with just --owner, the group is the one in `f`.
        if (!f.owned && !owner_ && !group_) return;
        const std::uint32_t user = owner_ ? owner_->id : f.user, group = group_ ? group_->id : f.group;
        props.permissions(m.permissions_present ? m.permissions : f.mode, user, group);
        if (numeric_) return;
        // A bare ID leaves the chosen name empty, and the tests below then store no name instead
        // of looking one up for it.
        const std::string user_name = owner_ ? owner_->name : name_of(users_, user, io::user_name);
        const std::string group_name = group_ ? group_->name : name_of(groups_, group, io::group_name);
        if (!user_name.empty()) props.owner_name(user_name);
        if (!group_name.empty()) props.group_name(group_name);
    }

private:
    // What --owner or --group gave; `name` is empty when it was a bare ID.
    struct chosen {
        std::string name;
        std::uint32_t id = 0;
    };
    // "build:1000" gives the name and the ID as they stand, without asking the system. "1000" and
    // "+1000" give the ID with no name, and "build" is looked up. A name made of digits therefore
    // needs the NAME:ID form.
    template <class Lookup>
    static chosen parse(const std::string& text, const char* option, Lookup lookup) {
        const auto number = [&](const std::string& digits) -> std::optional<std::uint32_t> {
            // Ten digits at most keep stoull from overflowing; a value such as 4294967296 still
            // has ten and is refused by the 32-bit check below.
            if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
                return std::nullopt;
            const unsigned long long n = std::stoull(digits);
            if (n > 0xFFFFFFFFull) return std::nullopt;
            return static_cast<std::uint32_t>(n);
        };
        const std::size_t colon = text.find(':');
        if (colon != std::string::npos) {
            std::optional<std::uint32_t> id = number(text.substr(colon + 1));
            // The first colon divides the text, so ":5" is refused for its missing name and
            // "a:b:5" because "b:5" is not a number.
            if (!id || colon == 0) throw usage_error{std::string(option) + " takes NAME, NAME:ID or ID"};
            return {text.substr(0, colon), *id};
        }
        const std::string digits = text.starts_with('+') ? text.substr(1) : text;
        if (std::optional<std::uint32_t> id = number(digits)) return {{}, *id};
        std::optional<std::uint32_t> id = lookup(text);
        if (!id) throw usage_error{std::string(option) + ": no such name on this system: " + text + " (give NAME:ID)"};
        return {text, *id};
    }
    // Looks up an ID once and keeps the answer, even an empty one, since many entries tend to
    // share an owner. The reference stays valid because a std::map does not move its elements when
    // it grows.
    template <class Lookup>
    static const std::string& name_of(std::map<std::uint32_t, std::string>& known, std::uint32_t id, Lookup lookup) {
        auto found = known.find(id);
        if (found == known.end()) found = known.emplace(id, lookup(id)).first;
        return found->second;
    }

    bool numeric_;
    std::optional<chosen> owner_, group_;
    std::map<std::uint32_t, std::string> users_, groups_;
};

}  // namespace

// Works in stages: options are checked, inputs gathered, one pass examines the entries, a second
// hands them to the builder, and then the archive is written. Mistakes in the options, duplicates
// and an output that may not be replaced end the run before the passphrase is asked for.
int create_command(const std::vector<std::string>& words, bool sfx_command) {
    arguments args(words, create_options);
    if (args.has("help")) {
        std::fputs(sfx_command ? sfx_usage : create_usage, stdout);
        std::fputs(create_help, stdout);
        return success;
    }
    verbosity v{args.has("quiet"), args.has("verbose")};
    bool sfx = sfx_command || args.has("sfx");
    if (args.has("target") && !sfx) throw usage_error{"--target belongs to self-extractors (velk sfx)"};
    if (args.has("passphrase-file") && args.has("passphrase-fd"))
        throw usage_error{"--passphrase-file and --passphrase-fd exclude each other"};
    // --encrypt-names alone is enough to turn encryption on, so the checks below treat the two
    // options alike.
    bool encrypt = args.has("encrypt") || args.has("encrypt-names");
    if (!encrypt && (args.has("passphrase-file") || args.has("passphrase-fd")))
        throw usage_error{"a passphrase is only used with --encrypt or --encrypt-names"};
    // The format's own check of a passphrase is 2 bytes: one wrong
    // passphrase in 65,536 passes it, and only the CRC then tells.
    if (encrypt && args.has("no-crc"))
        throw usage_error{"--no-crc cannot go with encryption: the CRC is what catches a wrong passphrase"};
    // The output is always needed; a path beside it is not when -T supplies the paths.
    if (args.operands().size() < (args.has("files-from") ? 1u : 2u))
        throw usage_error{std::string(sfx ? "sfx" : "create") + " needs an output and at least one path"};
    if (args.operands().front().empty()) throw usage_error{"the output name is empty"};
    settings s = read_settings(args);
    std::span<const std::uint8_t> stub_bytes = sfx ? stub_for(args) : std::span<const std::uint8_t>();
    const std::vector<std::uint8_t> prepared_stub = prepare_stub(args, sfx, stub_bytes);
    // stub_bytes is just a view. prepared_stub stays in scope to the end of the function, so the
    // view holds until the stub is written and its size reported.
    if (!prepared_stub.empty()) stub_bytes = prepared_stub;
    const format::velk::installer_settings installer = read_installer_settings(args, sfx);

    // "-": the archive goes to standard output, never to a terminal.
    const bool to_stdout = is_standard_stream(args.operands().front());
    if (to_stdout && is_terminal(1))
        throw tool_error{"standard output is a terminal: an archive is not written there (redirect it, or name a file)",
                         usage_failure};
    io::path output = to_stdout ? io::path() : io::from_native(args.operands().front());
    const std::string output_name = to_stdout ? std::string("standard output") : display(output);
    when_interrupted(to_stdout ? "the archive on standard output is incomplete" : output_name + " was not written");
    owner_rules owners(args);
    input_tree inputs(args.has("resource-forks"), to_stdout ? std::vector<io::path>() : std::vector<io::path>{output},
                      args.has("strict"), exclusion(args.values("exclude")),
                      // Windows links are followed: their text is not read there.
                      args.has("dereference") || own_system() == target_system::windows, args.has("no-recursion"));
    add_operands(inputs, args);
    inputs.finish();
    refuse_duplicates(inputs.entries);
    if (!to_stdout) confirm_replace(output, args.has("force"));
    const time_rule times(args, std::getenv("SOURCE_DATE_EPOCH"));

    passphrase_source passphrases(args);
    std::string passphrase = encrypt ? passphrases.for_writing() : std::string();

    // Taken after the questions about replacing and the passphrase, so the time reported at the
    // end leaves out the wait for the user.
    auto started = std::chrono::steady_clock::now();
    // What is known of each entry before anything is written: an entry the
    // system cannot examine is left out (with what lies below it), not the
    // end of the archive.
    std::vector<std::uint64_t> sizes(inputs.entries.size()), resource_sizes(inputs.entries.size());
    // These tables run parallel to inputs.entries. An entry's `parent` is the index of its folder
    // plus 1, with 0 for the top level, so tables are read at e.parent - 1.
    std::vector<io::item_metadata> facts(inputs.entries.size());
    std::vector<io::entry_facts> own(inputs.entries.size());
    std::vector<any::string> targets(inputs.entries.size());
    // Each further name of a file packed under an earlier one: that one's
    // index + 1 (a file with several names is stored once).
    std::vector<std::size_t> hard_of(inputs.entries.size());
    // Keyed by device and entry number, which together tell one file from another; the entry
    // number alone could repeat on a second device.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> first_names;
    // The names each folder holds as they are: a repaired name never takes
    // one of them (nor one given by an earlier repair).
    std::set<std::pair<std::uint64_t, std::string>> names_taken;
    std::vector<std::string> stored_paths(inputs.entries.size());
    // Gathered in full before the first repair, so that a repair early in the list cannot take the
    // name of an entry that comes later.
    for (const input_entry& e : inputs.entries)
        if (stored_name(e.name) == any::utf8_coder::to_utf8(e.name))
            names_taken.emplace(e.parent, any::utf8_coder::to_utf8(e.name));
    std::vector<std::string> names(inputs.entries.size());
    std::vector<bool> left_out(inputs.entries.size());
    std::uint64_t total = 0;
    // Relies on a folder coming before what it holds: left_out and stored_paths of the parent must
    // be settled by the time its children are reached.
    for (std::size_t i = 0; i < inputs.entries.size(); ++i) {
        const input_entry& e = inputs.entries[i];
        // Passes the omission down the tree without a message here, as the folder itself has
        // already been reported.
        if (e.parent && left_out[e.parent - 1]) {
            left_out[i] = true;
            continue;
        }
        names[i] = stored_name(e.name);
        if (names[i].empty()) {
            inputs.skip(e.source, "a name of dots and blanks cannot be stored");
            left_out[i] = true;
            continue;
        }
        try {
            if (e.link) {
                own[i] = io::facts_of(e.source);
                targets[i] = io::link_target(e.source);
                facts[i].modified = own[i].modified;
                facts[i].modified_present = true;
            } else {
                facts[i] = io::read_metadata(e.source);
                own[i] = io::facts_of(e.source, true);
            }
            if (!e.directory && !e.link) {
                // This size is a promise: it goes into the total and to the builder, and
                // file_source cuts or pads what it reads to match.
                sizes[i] = io::file_size(e.source);
                if (e.resource) resource_sizes[i] = io::file_size(*e.resource);
                // A file that cannot be opened is left out now, before its
                // entry is written.
                for (const io::path* p : {&e.source, e.resource ? &*e.resource : nullptr}) {
                    // The list holds a null pointer in place of the resource fork when the entry
                    // has none.
                    if (p == nullptr) continue;
                    io::file probe(*p);
                    probe.data().open();
                    probe.data().close(false);
                }
            }
        } catch (const io::exception& failure) {
            inputs.skip(e.source, io_reason(failure));
            left_out[i] = true;
            continue;
        }
        const std::string folder = e.parent ? stored_paths[e.parent - 1] + "/" : std::string();
        // A name that had to be changed. For a file "a\b" the repaired name is "a_b"; if the
        // folder already has an "a_b", a free variant is looked for.
        if (names[i] != any::utf8_coder::to_utf8(e.name)) {
            std::string why = "a backslash or a drive's colon cannot be stored in a name";
            // The key includes the parent, so an equal name in another folder is no clash.
            if (names_taken.count({e.parent, names[i]}) != 0) {
                const std::string other = folder + names[i];
                std::optional<any::string> free = io::first_free_name(any::utf8_coder::from_utf8(names[i]), [&](const any::string& n) {
                    return names_taken.count({e.parent, any::utf8_coder::to_utf8(n)}) == 0;
                });
                if (!free) {
                    inputs.skip(e.source, "no free name for its repaired name " + other);
                    left_out[i] = true;
                    continue;
                }
                names[i] = any::utf8_coder::to_utf8(*free);
                why += ", and " + other + " is another entry's";
            }
            // Recorded at once, so that a later repair in the same folder cannot arrive at this
            // name.
            names_taken.emplace(e.parent, names[i]);
            say("storing " + display(e.source) + " as " + folder + names[i] + ": " + why);
        }
        stored_paths[i] = folder + names[i];
        // A file with a resource fork is not linked but stored in full under each of its names.
        if (!e.directory && !e.link && !e.resource && own[i].links > 1) {
            auto [first, fresh] = first_names.try_emplace({own[i].device, own[i].entry}, i);
            if (!fresh) {
                // If entry 2 was the first name, this one gets 3, which leaves 0 free to mean "not
                // a further name". Nothing below leaves an entry out, so the first name is sure to
                // get an ID in the second pass. Skipping the sum below counts the bytes once.
                hard_of[i] = first->second + 1;
                continue;
            }
        }
        total += sizes[i] + resource_sizes[i];
    }

    archive_builder builder;
    creation_problems problems;
    // Set before sources are made, and `problems` itself must stay alive while they run:
    // file_source keeps a reference to it.
    problems.strict = args.has("strict");
    const bool xattrs = args.has("xattrs");
    std::uint64_t files = 0, folders = 0, links = 0;
    // The builder's IDs, filled in as folders and files are added. Links get none, as nothing
    // refers to them.
    std::vector<std::uint64_t> ids(inputs.entries.size());
    progress_meter meter(v.quiet, total);
    // The builder counts the bytes as they are coded (on workers, they lag the reading).
    builder.on_progress = [&meter](std::uint64_t coded) { meter.update(coded); };
    builder.on_wait = [] { check_interruption(); };
    if (v.verbose) {
        builder.on_fork = [&meter](const std::string& label, std::uint32_t type) {
            meter.note((type == format::velk::fork_type::resource ? "adding resource of " : "adding ") + label);
        };
    }
    // The second pass keeps the order of the first: a folder's ID must be known before its
    // children name it as parent, and a file's before a hard link points to it.
    for (std::size_t i = 0; i < inputs.entries.size(); ++i) {
        const input_entry& e = inputs.entries[i];
        if (left_out[i]) continue;
        property_block props;
        // 0 stands for the top level of the archive.
        std::uint64_t parent = e.parent ? ids[e.parent - 1] : 0;
        if (e.link) {
            props.name(names[i]).modified(times.apply(own[i].modified)).link_target(any::utf8_coder::to_utf8(targets[i]));
            owners.store(props, facts[i], own[i]);
            builder.add_link(parent, std::move(props));
            ++links;
            continue;
        }
        props.name(names[i]).modified(times.apply(facts[i].modified)).attributes(facts[i].attributes);
        if (facts[i].permissions_present) props.permissions(facts[i].permissions);
        owners.store(props, facts[i], own[i]);
        if (xattrs) {
            const any::string native = e.source.text();
            const auto found = io::read_extended_attributes(native.narrow(), true);
            if (!found.empty()) props.extended_attributes(found);
        }
        // Comes after the properties are set, so a further name carries its own name, times and
        // owner as well as the link, but adds no fork.
        if (hard_of[i]) {
            // Stored once: this name is a link to the first.
            props.hard_link(ids[hard_of[i] - 1]);
            builder.add_link(parent, std::move(props));
            ++links;
            continue;
        }
        if (e.directory) {
            ids[i] = builder.add_directory(parent, std::move(props));
            ++folders;
            continue;
        }
        ids[i] = builder.add_file(parent, std::move(props));
        ++files;
        std::optional<codec_list> codecs;
        // Without a filter for this file `codecs` stays empty and no codec list of its own is
        // passed on.
        if (std::optional<std::uint32_t> filter = filter_for(s, e.source)) codecs = with_filter(s.block, *filter);
        builder.add_fork(ids[i], format::velk::fork_type::data, sizes[i],
                         file_source(e.source, sizes[i], problems), display(e.source), codecs);
        // Shares the codecs chosen above from the main file's path; the resource fork's path plays
        // no part in the choice.
        if (e.resource) {
            builder.add_fork(ids[i], format::velk::fork_type::resource, resource_sizes[i],
                             file_source(*e.resource, resource_sizes[i], problems),
                             display(*e.resource), codecs);
        }
    }

    archive_builder::options options;
    options.block_codecs = s.block;
    options.catalog_codecs = s.catalog;
    options.head_codecs = s.head;
    options.solid = s.solid;
    // The callback holds `installer` by reference, which is sound because builder.write() is
    // called within this function.
    if (!installer.empty())
        options.after_head = [&installer](format::velk::writer& w) { format::velk::write_settings(w, installer); };
    options.block_limit = s.solid_size;
    options.threads = s.threads_per_block ? s.threads : 1;

    std::uint64_t written = 0;
    // Shared by both kinds of output. The stub goes out first and the archive follows it directly.
    // The flush comes before the position is taken and before the caller commits, so a failure to
    // write the last buffered bytes still surfaces as one.
    const auto write_archive = [&](stream::output& target) {
        stream::buffered_output buffered(&target, 1u << 20);
        if (!stub_bytes.empty()) buffered.write(stub_bytes.data(), static_cast<std::uint32_t>(stub_bytes.size()));
        format::velk::writer w(buffered, passphrase, s.chunk_size);
        builder.write(w, options);
        buffered.flush();
        // Counts the stub as well, since both passed through the same buffer.
        written = buffered.position();
        problems.tell(meter);
        meter.complete();
    };
    if (to_stdout) {
        // Nothing can be taken back from a pipe: a failure says that what
        // was written is not a whole archive.
        try {
            standard_output out;
            write_archive(out);
        } catch (const tool_error& e) {
            // Warnings still waiting are shown before the error, as they may explain it; the error
            // keeps its exit code and gains a note about the output.
            problems.tell(meter);
            meter.finish();
            throw tool_error{e.message + "; the archive on standard output is incomplete", e.code};
        } catch (...) {
            meter.finish();
            throw;
        }
    } else {
        // Declared outside the try block so that the handler can still use it to put the final
        // name into the message. commit() is reached just when write_archive has returned, so a
        // failure on the way leaves the staged file uncommitted.
        staged_output staged(output);
        try {
            stream::random::fork_output raw(staged.fork());
            write_archive(raw);
            staged.commit();
        } catch (const io::exception& e) {
            problems.tell(meter);
            meter.finish();
            throw tool_error{staged.with_final_name(failure_text(e))};
        } catch (...) {
            meter.finish();
            throw;
        }
    }
    // Follows the commit, because the file has to be in place under its final name first. Standard
    // output has no path to mark.
    if (sfx && !to_stdout) io::allow_execution(output);

    if (!v.quiet) {
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The ratio is the archive's alone: a self-extractor's stub is said
        // apart, or a small archive would seem to grow a thousandfold.
        const std::uint64_t archive_bytes = written - stub_bytes.size();
        char ratio[32], time[32];
        // Inputs without any bytes, such as empty files or folders alone, would divide by zero and
        // are given as 100%.
        std::snprintf(ratio, sizeof ratio, "%.1f%%",
                      total ? 100.0 * static_cast<double>(archive_bytes) / static_cast<double>(total) : 100.0);
        std::snprintf(time, sizeof time, "%.2f s", seconds);
        std::string line = output_name + ": " + counted(files, "file") + ", " + counted(folders, "folder") +
                           (links ? ", " + counted(links, "link") : std::string()) + ", " + size_text(total) +
                           " in " + size_text(archive_bytes) + " (" + ratio + ")";
        if (!stub_bytes.empty())
            line += ", " + size_text(written) + " with the " + size_text(stub_bytes.size()) + " stub,";
        say(line + " in " + time);
    }
    // The archive exists in both cases, but the exit code is a failure as soon as an entry was
    // left out or a file was stored other than found, so that scripts notice.
    if (inputs.skipped_entries == 0 && problems.count() == 0) return success;
    // Last, after whatever scrolled by: the archive is there, and what it lacks.
    std::string last = output_name + " was written";
    if (inputs.skipped_entries) last += " without " + counted(inputs.skipped_entries, "entry", "entries") + " that could not be archived";
    if (problems.count())
        last += std::string(inputs.skipped_entries ? " and" : "") + " with " + counted(problems.count(), "file") +
                " stored other than found";
    // Not subject to v.quiet, unlike the summary above: an incomplete archive is reported even
    // with --quiet.
    say(last + " (named above)");
    return failure;
}

}  // namespace velk
