// velk create / velk sfx: packs files and folders into an archive, or
// behind a self-extractor stub.
#include <chrono>
#include <cstdio>
#include <span>
#include <utility>
#include <vector>

#include "any/drive_designator.h"
#include "any/utf8_coder.h"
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
#include "io/exception.h"
#include "io/file_system.h"
#include "io/fork_stream.h"
#include "io/item.h"
#include "io/path.h"
#include "progress.h"
#include "selection.h"
#include "sfx_windows.h"
#include "staged_output.h"
#include "stream/buffered_stream.h"
#include "stubs.h"
#include "tool.h"

namespace velk {

using format::velk::archive_builder;
using format::velk::codec_list;
using format::velk::property_block;

namespace {

bool confirm_replace(const io::path& output, bool force) {
    const io::entry_kind kind = io::kind_of(output, true);
    if (kind == io::entry_kind::missing) return true;
    // Refused before anything is packed: the archive could never take its place.
    if (kind == io::entry_kind::directory)
        throw tool_error{"cannot write " + display(output) + ": it is a folder (only a file is replaced)"};
    if (force) return true;
    if (is_terminal(0)) {
        auto answer = read_answer("velk: " + display(output) + " exists; replace it? [y/N] ");
        check_interruption();
        if (answer && (*answer == "y" || *answer == "Y" || *answer == "yes")) return true;
        throw tool_error{display(output) + " exists; nothing was written"};
    }
    throw tool_error{display(output) + " exists (use --force to replace it)"};
}

// Closes the fork when it goes out of scope, ignoring errors.
struct closing {
    io::fork& fork;
    ~closing() { fork.close(false); }
};

// Copies a file's fork into the archive as its block asks for it.
archive_builder::source file_source(io::path path, progress_meter& meter, bool verbose, bool resource) {
    return [path, &meter, verbose, resource](stream::output& out) {
        if (verbose) meter.note((resource ? "adding resource of " : "adding ") + display(path));
        io::file f(path);
        f.data().open();
        closing close{f.data()};
        stream::random::fork_input in(f.data());
        std::vector<std::uint8_t> buffer(1 << 16);
        while (std::uint32_t n = in.read(buffer.data(), static_cast<std::uint32_t>(buffer.size()))) {
            check_interruption();
            out.write(buffer.data(), n);
        }
    };
}

// The name as the archive stores it: one component on every system. A
// backslash (a separator on Windows) and the colon of a drive designator
// become "_"; empty when the name is only dots and blanks, which no
// extractor takes.
std::string stored_name(const any::string& stored) {
    std::u16string name = stored.wide();
    for (char16_t& c : name)
        if (c == u'\\') c = u'_';
    if (any::starts_with_drive_designator(name)) name[1] = u'_';
    if (name.find_first_not_of(u". ") == std::u16string::npos) return {};
    return any::utf8_coder::to_utf8(any::string(std::move(name)));
}

std::span<const std::uint8_t> stub_for(const arguments& args) {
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
    std::string text;
    char buffer[1 << 14];
    if (from == "-") {
        while (true) {
            long n = read_some(0, buffer, sizeof buffer);
            check_interruption();
            if (n < 0) throw tool_error{"cannot read the paths from standard input"};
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
            throw tool_error{"cannot read the paths from " + from + ": " + e.what()};
        }
    }
    std::vector<std::string> paths;
    const char end = null_separated ? '\0' : '\n';
    for (std::size_t at = 0; at < text.size();) {
        std::size_t stop = text.find(end, at);
        if (stop == std::string::npos) stop = text.size();
        std::string p = text.substr(at, stop - at);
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
    for (const std::string& f : args.values("files-from")) from_stdin += f == "-";
    if (from_stdin > 1) throw usage_error{"-T - can be given once"};
    if (from_stdin && args.value("passphrase-fd") == std::string("0"))
        throw usage_error{"-T - and --passphrase-fd=0 both read standard input"};
    io::path base;
    bool output_seen = false;
    for (const arguments::word& w : args.in_order()) {
        if (w.name.empty()) {
            if (std::exchange(output_seen, true)) inputs.add_operand(base, io::from_native(w.value));
        } else if (w.name == "directory") {
            io::path dir = io::from_native(w.value);
            if (io::absolute(dir) != dir) {
                io::path joined = base;
                for (const any::string& c : dir.components()) joined.components().push_back(c);
                dir = std::move(joined);
            }
            if (io::kind_of(dir, true) != io::entry_kind::directory)
                throw tool_error{"cannot change to " + display(dir) + ": not a folder"};
            base = std::move(dir);
        } else if (w.name == "files-from") {
            for (const std::string& p : listed_paths(w.value, args.has("null")))
                inputs.add_operand(base, io::from_native(p));
        }
    }
}

}  // namespace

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
    bool encrypt = args.has("encrypt") || args.has("encrypt-names");
    if (!encrypt && (args.has("passphrase-file") || args.has("passphrase-fd")))
        throw usage_error{"a passphrase is only used with --encrypt or --encrypt-names"};
    // The format's own check of a passphrase is 2 bytes: one wrong
    // passphrase in 65,536 passes it, and only the CRC then tells.
    if (encrypt && args.has("no-crc"))
        throw usage_error{"--no-crc cannot go with encryption: the CRC is what catches a wrong passphrase"};
    if (args.operands().size() < (args.has("files-from") ? 1u : 2u))
        throw usage_error{std::string(sfx ? "sfx" : "create") + " needs an output and at least one path"};
    if (args.operands().front().empty()) throw usage_error{"the output name is empty"};
    settings s = read_settings(args);
    std::span<const std::uint8_t> stub_bytes = sfx ? stub_for(args) : std::span<const std::uint8_t>();
    const std::vector<std::uint8_t> prepared_stub = prepare_stub(args, sfx, stub_bytes);
    if (!prepared_stub.empty()) stub_bytes = prepared_stub;
    const format::velk::installer_settings installer = read_installer_settings(args, sfx);

    io::path output = io::from_native(args.operands().front());
    when_interrupted(display(output) + " was not written");
    input_tree inputs(args.has("resource-forks"), {output}, args.has("strict"), exclusion(args.values("exclude")));
    add_operands(inputs, args);
    refuse_duplicates(inputs.entries);
    confirm_replace(output, args.has("force"));

    passphrase_source passphrases(args);
    std::string passphrase = encrypt ? passphrases.for_writing() : std::string();

    auto started = std::chrono::steady_clock::now();
    // What is known of each entry before anything is written: an entry the
    // system cannot examine is left out (with what lies below it), not the
    // end of the archive.
    std::vector<std::uint64_t> sizes(inputs.entries.size()), resource_sizes(inputs.entries.size());
    std::vector<io::item_metadata> facts(inputs.entries.size());
    std::vector<std::string> names(inputs.entries.size());
    std::vector<bool> left_out(inputs.entries.size());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < inputs.entries.size(); ++i) {
        const input_entry& e = inputs.entries[i];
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
            facts[i] = io::read_metadata(e.source);
            if (!e.directory) {
                sizes[i] = io::file_size(e.source);
                if (e.resource) resource_sizes[i] = io::file_size(*e.resource);
            }
        } catch (const io::exception& failure) {
            inputs.skip(e.source, failure.what());
            left_out[i] = true;
            continue;
        }
        if (names[i] != any::utf8_coder::to_utf8(e.name))
            say("storing " + display(e.source) + " as " + names[i] + ": its name cannot be stored as it is");
        total += sizes[i] + resource_sizes[i];
    }

    archive_builder builder;
    std::uint64_t files = 0, folders = 0;
    std::vector<std::uint64_t> ids(inputs.entries.size());
    progress_meter meter(v.quiet, total);
    // The builder counts the bytes as they are coded (on workers, they lag the reading).
    builder.on_progress = [&meter](std::uint64_t coded) { meter.update(coded); };
    builder.on_wait = [] { check_interruption(); };
    for (std::size_t i = 0; i < inputs.entries.size(); ++i) {
        const input_entry& e = inputs.entries[i];
        if (left_out[i]) continue;
        property_block props;
        props.name(names[i]).modified(facts[i].modified).attributes(facts[i].attributes);
        if (facts[i].permissions_present) props.permissions(facts[i].permissions);
        std::uint64_t parent = e.parent ? ids[e.parent - 1] : 0;
        if (e.directory) {
            ids[i] = builder.add_directory(parent, std::move(props));
            ++folders;
            continue;
        }
        ids[i] = builder.add_file(parent, std::move(props));
        ++files;
        std::optional<codec_list> codecs;
        if (std::optional<std::uint32_t> filter = filter_for(s, e.source)) codecs = with_filter(s.block, *filter);
        builder.add_fork(ids[i], format::velk::fork_type::data, sizes[i],
                         file_source(e.source, meter, v.verbose, false), display(e.source), codecs);
        if (e.resource) {
            builder.add_fork(ids[i], format::velk::fork_type::resource, resource_sizes[i],
                             file_source(*e.resource, meter, v.verbose, true), display(*e.resource), codecs);
        }
    }

    archive_builder::options options;
    options.block_codecs = s.block;
    options.catalog_codecs = s.catalog;
    options.head_codecs = s.head;
    options.solid = s.solid;
    if (!installer.empty())
        options.after_head = [&installer](format::velk::writer& w) { format::velk::write_settings(w, installer); };
    options.block_limit = s.solid_size;
    options.threads = s.threads_per_block ? s.threads : 1;

    std::uint64_t written = 0;
    {
        staged_output staged(output);
        try {
            stream::random::fork_output raw(staged.fork());
            stream::buffered_output buffered(&raw, 1u << 20);
            if (!stub_bytes.empty())
                buffered.write(stub_bytes.data(), static_cast<std::uint32_t>(stub_bytes.size()));
            format::velk::writer w(buffered, passphrase, s.chunk_size);
            builder.write(w, options);
            buffered.flush();
            written = buffered.position();
            meter.complete();
            staged.commit();
        } catch (const io::exception& e) {
            meter.finish();
            throw tool_error{staged.with_final_name(e.what())};
        } catch (...) {
            meter.finish();
            throw;
        }
    }
    if (sfx) io::allow_execution(output);

    if (!v.quiet) {
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The ratio is the archive's alone: a self-extractor's stub is said
        // apart, or a small archive would seem to grow a thousandfold.
        const std::uint64_t archive_bytes = written - stub_bytes.size();
        char ratio[32], time[32];
        std::snprintf(ratio, sizeof ratio, "%.1f%%",
                      total ? 100.0 * static_cast<double>(archive_bytes) / static_cast<double>(total) : 100.0);
        std::snprintf(time, sizeof time, "%.2f s", seconds);
        std::string line = display(output) + ": " + counted(files, "file") + ", " + counted(folders, "folder") + ", " +
                           size_text(total) + " in " + size_text(archive_bytes) + " (" + ratio + ")";
        if (!stub_bytes.empty())
            line += ", " + size_text(written) + " with the " + size_text(stub_bytes.size()) + " stub,";
        say(line + " in " + time);
    }
    return inputs.skipped_entries ? failure : success;
}

}  // namespace velk
