// velk create / velk sfx: packs files and folders into an archive, or
// behind a self-extractor stub.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "any/string.h"
#include "console.h"
#include "format/velk/constants.h"
#include "format/velk/writer/archive_builder.h"
#include "format/velk/writer/writer.h"
#include "io/exception.h"
#include "io/fork_stream.h"
#include "io/item.h"
#include "io/path.h"
#include "progress.h"
#include "stream/buffered_stream.h"
#include "stubs.h"
#include "tool.h"

namespace velk {

namespace fs = std::filesystem;
using format::velk::archive_builder;
using format::velk::codec;
using format::velk::codec_list;
using format::velk::property_block;

namespace {

constexpr option_spec create_options[] = {
    {"help", 'h', false},
    {"quiet", 'q', false},
    {"verbose", 'v', false},
    {"force", 'f', false},
    {"method", 'm', true},
    {"order", 0, true},
    {"memory", 0, true},
    {"block-size", 0, true},
    {"filter", 0, true},
    {"no-crc", 0, false},
    {"encrypt", 'e', false},
    {"encrypt-names", 0, false},
    {"passphrase-file", 0, true},
    {"passphrase-fd", 0, true},
    {"solid", 0, false},
    {"per-file", 0, false},
    {"chunk-size", 0, true},
    {"resource-forks", 0, false},
    {"sfx", 0, false},
    {"target", 0, true},
};

const char* create_usage = "usage: velk create [options] ARCHIVE PATH...\n       velk sfx [options] OUTPUT PATH...\n";
const char* sfx_usage = "usage: velk sfx [options] OUTPUT PATH...\n       velk create --sfx [options] OUTPUT PATH...\n";
const char* create_help =
    "\n"
    "Packs files and folders (recursively) with their modification times,\n"
    "attributes and permission bits. sfx (or create --sfx) writes the archive\n"
    "behind a self-extractor stub.\n"
    "\n"
    "  -m, --method=METHOD   sort (default: block sorting), context (the context\n"
    "                        model: smaller or larger, slower) or store\n"
    "      --block-size=SIZE block-sorting block size, 1K to 1G (default 4M)\n"
    "      --order=N         context model order, 2 to 16 (default 6)\n"
    "      --memory=SIZE     context model memory, 64K to 1G (default 64M)\n"
    "      --filter=FILTER   branch filter: auto (default: x86 or PowerPC for\n"
    "                        executables), x86, ppc or none\n"
    "      --no-crc          store no CRC-32 of the contents\n"
    "  -e, --encrypt         encrypt the contents (the passphrase is asked twice\n"
    "                        on the terminal unless given by one of:)\n"
    "      --encrypt-names   encrypt the whole archive, names included\n"
    "      --passphrase-file=FILE   the first line of FILE is the passphrase\n"
    "      --passphrase-fd=N        read the passphrase from descriptor N\n"
    "      --solid           many files per block (default)\n"
    "      --per-file        one block per file\n"
    "      --chunk-size=SIZE stored chunk size, 1 to 16M (default 64K)\n"
    "      --resource-forks  a file name.rsrc beside name becomes name's resource fork\n"
    "      --sfx             write a self-extractor\n"
    "      --target=SYSTEM   self-extractor for windows or linux (default: this system)\n"
    "  -f, --force           replace an existing output without asking\n"
    "  -q, --quiet           no progress, no summary\n"
    "  -v, --verbose         name every file\n"
    "  -h, --help            this text\n";

// One folder or file to archive, in the order of its catalog entry.
struct entry {
    fs::path source;
    bool directory;
    std::uint64_t parent;  // index + 1 of the folder entry, 0 at the top
    std::optional<fs::path> resource;
};

std::string utf8(const fs::path& p) {
    std::u8string text = p.u8string();
    return std::string(text.begin(), text.end());
}

io::path io_path(const fs::path& p) { return io::path(any::string(p.u16string())); }

std::string display(const fs::path& p) { return p.generic_string(); }

class gatherer {
public:
    gatherer(bool resource_forks, std::vector<fs::path> skip) : resource_forks_(resource_forks), skip_(std::move(skip)) {}

    void add_operand(const fs::path& operand) {
        std::error_code ec;
        fs::file_status st = fs::status(operand, ec);
        if (ec || !fs::exists(st))
            throw tool_error{"cannot read " + display(operand) + ": " +
                             (ec ? ec.message() : std::string("No such file or directory"))};
        fs::path name = operand.filename();
        if (fs::is_directory(st) && (name.empty() || name == "." || name == "..")) {
            add_children(operand, 0);  // "dir/" and "." stand for their contents
            return;
        }
        add(operand, st, 0, resource_of(operand));
    }

    std::vector<entry> entries;

private:
    std::optional<fs::path> resource_of(const fs::path& file) const {
        if (!resource_forks_) return std::nullopt;
        fs::path r = file;
        r += ".rsrc";
        std::error_code ec;
        if (fs::is_regular_file(r, ec)) return r;
        return std::nullopt;
    }

    bool skipped(const fs::path& p) const {
        for (const fs::path& s : skip_) {
            std::error_code ec;
            if (fs::equivalent(p, s, ec)) return true;
        }
        return false;
    }

    void add(const fs::path& p, const fs::file_status& st, std::uint64_t parent, std::optional<fs::path> resource) {
        if (skipped(p)) return;
        if (fs::is_directory(st)) {
            entries.push_back({p, true, parent, std::nullopt});
            add_children(p, entries.size());
        } else if (fs::is_regular_file(st)) {
            entries.push_back({p, false, parent, std::move(resource)});
        } else {
            say("skipping " + display(p) + ": not a regular file or folder");
        }
    }

    void add_children(const fs::path& dir, std::uint64_t parent) {
        std::vector<fs::path> children;
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
        if (ec) throw tool_error{"cannot read " + display(dir) + ": " + ec.message()};
        std::sort(children.begin(), children.end());
        for (const fs::path& child : children) {
            check_interruption();
            if (resource_forks_ && child.extension() == ".rsrc") {
                fs::path owner = child;
                owner.replace_extension();
                std::error_code e2;
                if (fs::is_regular_file(owner, e2)) continue;  // travels as owner's resource fork
            }
            std::error_code e3;
            fs::file_status st = fs::symlink_status(child, e3);
            if (!e3 && fs::is_symlink(st)) {
                st = fs::status(child, e3);
                if (!e3 && fs::is_directory(st)) {
                    say("skipping " + display(child) + ": a link to a folder");
                    continue;
                }
            }
            if (e3) throw tool_error{"cannot read " + display(child) + ": " + e3.message()};
            add(child, st, parent, resource_of(child));
        }
    }

    bool resource_forks_;
    std::vector<fs::path> skip_;
};

// x86 for PE and ELF x86 images, PowerPC for ELF and Mach-O PowerPC ones.
std::optional<std::uint32_t> branch_filter_for(const fs::path& file) {
    std::FILE* f = std::fopen(file.string().c_str(), "rb");
    if (!f) return std::nullopt;
    unsigned char h[64] = {};
    std::size_t n = std::fread(h, 1, sizeof h, f);
    std::optional<std::uint32_t> found;
    if (n >= 20 && h[0] == 0x7F && h[1] == 'E' && h[2] == 'L' && h[3] == 'F') {
        unsigned machine = h[5] == 2 ? (h[18] << 8 | h[19]) : (h[19] << 8 | h[18]);
        if (machine == 3 || machine == 62) found = format::velk::filter::x86;
        if (machine == 20 || machine == 21) found = format::velk::filter::ppc;
    } else if (n >= 64 && h[0] == 'M' && h[1] == 'Z') {
        std::uint32_t pe = h[60] | h[61] << 8 | h[62] << 16 | static_cast<std::uint32_t>(h[63]) << 24;
        unsigned char p[6] = {};
        if (std::fseek(f, static_cast<long>(pe), SEEK_SET) == 0 && std::fread(p, 1, 6, f) == 6 && p[0] == 'P' &&
            p[1] == 'E') {
            unsigned machine = p[4] | p[5] << 8;
            if (machine == 0x14C || machine == 0x8664) found = format::velk::filter::x86;
        }
    } else if (n >= 8 && h[0] == 0xFE && h[1] == 0xED && h[2] == 0xFA && (h[3] == 0xCE || h[3] == 0xCF) &&
               h[7] == 18) {
        found = format::velk::filter::ppc;
    }
    std::fclose(f);
    return found;
}

struct settings {
    codec_list block;
    codec_list catalog;
    codec_list head;
    std::string filter = "auto";
    bool solid = true;
    std::uint32_t chunk_size = format::velk::default_chunk_size;
};

std::uint32_t extent_of(std::uint64_t size, std::uint32_t low, std::uint32_t high, const std::string& option) {
    for (std::uint32_t e = low; e <= high; ++e)
        if ((1ull << e) == size) return e;
    throw usage_error{"--" + option + " must be a power of two from " + size_text(1ull << low) + " to " +
                      size_text(1ull << high)};
}

settings read_settings(const arguments& args) {
    settings s;
    // Block sorting with 4 MiB blocks packed the benchmark corpus smaller and
    // faster than the context model at its defaults (see the README).
    std::string method = args.value("method").value_or("sort");
    std::optional<codec> compressor;
    if (method == "context" || method == "0") {
        std::uint64_t order = args.value("order") ? parse_number(*args.value("order"), "order") : 6;
        if (order < 2 || order > 16) throw usage_error{"--order must be from 2 to 16"};
        std::uint64_t memory = args.value("memory") ? parse_size(*args.value("memory"), "memory") : 64ull << 20;
        compressor = codec::kolvane(extent_of(memory, 16, 30, "memory"), static_cast<std::uint32_t>(order));
    } else if (method == "sort" || method == "1") {
        std::uint64_t block = args.value("block-size") ? parse_size(*args.value("block-size"), "block-size") : 4ull << 20;
        compressor = codec::pelamir(extent_of(block, 10, 30, "block-size"));
    } else if (method != "store") {
        throw usage_error{"--method must be sort, context or store, not \"" + method + "\""};
    }
    if (method != "context" && method != "0" && (args.has("order") || args.has("memory")))
        throw usage_error{"--order and --memory belong to --method=context"};
    if (method != "sort" && method != "1" && args.has("block-size"))
        throw usage_error{"--block-size belongs to --method=sort"};

    s.filter = args.value("filter").value_or("auto");
    if (s.filter != "auto" && s.filter != "x86" && s.filter != "ppc" && s.filter != "none")
        throw usage_error{"--filter must be auto, x86, ppc or none"};
    if (args.has("solid") && args.has("per-file")) throw usage_error{"--solid and --per-file exclude each other"};
    s.solid = !args.has("per-file");
    if (auto chunk = args.value("chunk-size")) {
        std::uint64_t n = parse_size(*chunk, "chunk-size");
        if (n == 0 || n > (16u << 20)) throw usage_error{"--chunk-size must be from 1 to 16M"};
        s.chunk_size = static_cast<std::uint32_t>(n);
    }

    if (!args.has("no-crc")) {
        s.block.push_back(codec::crc32());
        s.catalog.push_back(codec::crc32());
    }
    if (compressor) {
        s.block.push_back(*compressor);
        s.catalog.push_back(*compressor);
    }
    if (args.has("encrypt-names")) s.head.push_back(codec::rc4(16));
    else if (args.has("encrypt")) s.block.push_back(codec::rc4(16));
    return s;
}

// The block codecs with a branch filter applied to the contents first,
// after the digest so that the CRC covers what is extracted.
codec_list with_filter(const codec_list& block, std::uint32_t filter) {
    codec_list list = block;
    auto at = list.begin();
    if (at != list.end() && at->role == format::velk::role::digest) ++at;
    list.insert(at, codec::make(format::velk::role::filter, filter));
    return list;
}

std::string temporary_name(const fs::path& final_path) {
    std::random_device random;
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(random()));
    std::string name = ".";
    name += final_path.filename().string();
    name += '.';
    name += tag;
    name += ".partial";
    return (final_path.parent_path() / name).string();
}

bool confirm_replace(const fs::path& output, bool force) {
    std::error_code ec;
    if (!fs::exists(output, ec)) return true;
    if (force) return true;
    if (is_terminal(0)) {
        auto answer = read_answer("velk: " + display(output) + " exists; replace it? [y/N] ");
        check_interruption();
        if (answer && (*answer == "y" || *answer == "Y" || *answer == "yes")) return true;
        throw tool_error{display(output) + " exists; nothing was written"};
    }
    throw tool_error{display(output) + " exists (use --force to replace it)"};
}

// Copies a file's fork into the archive as its block asks for it.
archive_builder::source file_source(fs::path path, progress_meter& meter, std::uint64_t& done, bool verbose,
                                    bool resource) {
    return [path, &meter, &done, verbose, resource](stream::output& out) {
        if (verbose) meter.note((resource ? "adding resource of " : "adding ") + display(path));
        io::file f(io_path(path));
        f.data().open();
        stream::random::fork_input in(f.data());
        std::vector<std::uint8_t> buffer(1 << 16);
        try {
            while (std::uint32_t n = in.read(buffer.data(), static_cast<std::uint32_t>(buffer.size()))) {
                check_interruption();
                out.write(buffer.data(), n);
                done += n;
                meter.update(done);
            }
        } catch (...) {
            f.data().close(false);
            throw;
        }
        f.data().close(false);
    };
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
    if (args.operands().size() < 2)
        throw usage_error{std::string(sfx ? "sfx" : "create") + " needs an output and at least one path"};
    settings s = read_settings(args);

    std::span<const std::uint8_t> stub_bytes;
    if (sfx) {
#ifdef _WIN32
        target_system target = target_system::windows;
#else
        target_system target = target_system::linux;
#endif
        if (auto t = args.value("target")) {
            if (*t == "windows") target = target_system::windows;
            else if (*t == "linux") target = target_system::linux;
            else throw usage_error{"--target must be windows or linux"};
        }
        stub_bytes = stub(target);
        if (stub_bytes.empty())
            throw tool_error{std::string("the ") + system_name(target) + " stub is not built into this velk"};
    }

    fs::path output = args.operands().front();
    when_interrupted(display(output) + " was not written");
    gatherer inputs(args.has("resource-forks"), {output});
    for (std::size_t i = 1; i < args.operands().size(); ++i) inputs.add_operand(args.operands()[i]);
    confirm_replace(output, args.has("force"));

    passphrase_source passphrases(args);
    std::string passphrase = encrypt ? passphrases.for_writing() : std::string();

    auto started = std::chrono::steady_clock::now();
    archive_builder builder;
    std::uint64_t files = 0, folders = 0;
    std::vector<std::uint64_t> ids(inputs.entries.size());
    std::uint64_t total = 0;
    for (const entry& e : inputs.entries) {
        if (!e.directory) {
            std::error_code ec;
            total += fs::file_size(e.source, ec);
            if (e.resource) total += fs::file_size(*e.resource, ec);
        }
    }
    progress_meter meter(v.quiet, total);
    std::uint64_t done = 0;
    for (std::size_t i = 0; i < inputs.entries.size(); ++i) {
        const entry& e = inputs.entries[i];
        entry_facts facts = examine(e.source);
        property_block props;
        props.name(utf8(e.source.filename())).modified(facts.modified).attributes(facts.attributes);
        if (facts.has_mode) props.permissions(facts.mode);
        std::uint64_t parent = e.parent ? ids[e.parent - 1] : 0;
        if (e.directory) {
            ids[i] = builder.add_directory(parent, std::move(props));
            ++folders;
            continue;
        }
        ids[i] = builder.add_file(parent, std::move(props));
        ++files;
        std::optional<codec_list> codecs;
        std::optional<std::uint32_t> filter;
        if (s.filter == "x86") filter = format::velk::filter::x86;
        else if (s.filter == "ppc") filter = format::velk::filter::ppc;
        else if (s.filter == "auto") filter = branch_filter_for(e.source);
        if (filter) codecs = with_filter(s.block, *filter);
        std::error_code ec;
        std::uint64_t size = fs::file_size(e.source, ec);
        if (ec) throw tool_error{"cannot read " + display(e.source) + ": " + ec.message()};
        builder.add_fork(ids[i], format::velk::fork_type::data, size,
                         file_source(e.source, meter, done, v.verbose, false), display(e.source), codecs);
        if (e.resource) {
            std::uint64_t rsize = fs::file_size(*e.resource, ec);
            if (ec) throw tool_error{"cannot read " + display(*e.resource) + ": " + ec.message()};
            builder.add_fork(ids[i], format::velk::fork_type::resource, rsize,
                             file_source(*e.resource, meter, done, v.verbose, true), display(*e.resource), codecs);
        }
    }

    archive_builder::options options;
    options.block_codecs = s.block;
    options.catalog_codecs = s.catalog;
    options.head_codecs = s.head;
    options.solid = s.solid;

    fs::path partial = temporary_name(output);
    std::uint64_t written = 0;
    {
        io::file out_file(io_path(partial));
        try {
            out_file.data().create(false);
            stream::random::fork_output raw(out_file.data());
            stream::buffered_output buffered(&raw, 1u << 20);
            if (!stub_bytes.empty())
                buffered.write(stub_bytes.data(), static_cast<std::uint32_t>(stub_bytes.size()));
            format::velk::writer w(buffered, passphrase, s.chunk_size);
            builder.write(w, options);
            buffered.flush();
            written = buffered.position();
            out_file.data().flush(true);
            out_file.data().close(true);
        } catch (...) {
            out_file.data().close(false);
            std::error_code ec;
            fs::remove(partial, ec);
            meter.finish();
            try {
                throw;
            } catch (const io::exception& e) {
                // Name the archive the user asked for, not its temporary name.
                std::string message = e.what();
                for (std::size_t at; (at = message.find(partial.string())) != std::string::npos;)
                    message.replace(at, partial.string().size(), display(output));
                throw tool_error{message};
            }
        }
    }
    meter.finish();
    std::error_code ec;
    fs::rename(partial, output, ec);
    if (ec) {
        fs::remove(partial, ec);
        throw tool_error{"cannot write " + display(output) + ": " + ec.message()};
    }
    if (sfx) make_executable(output);

    if (!v.quiet) {
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        char line[256];
        std::snprintf(line, sizeof line, "%s: %llu files, %llu folders, %s in %s (%.1f%%) in %.2f s",
                      display(output).c_str(), static_cast<unsigned long long>(files),
                      static_cast<unsigned long long>(folders), size_text(total).c_str(),
                      size_text(written).c_str(),
                      total ? 100.0 * static_cast<double>(written) / static_cast<double>(total) : 100.0, seconds);
        say(line);
    }
    return success;
}

}  // namespace velk
