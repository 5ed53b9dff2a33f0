// velk create / velk sfx: packs files and folders into an archive, or
// behind a self-extractor stub.
#include <chrono>
#include <cstdio>
#include <span>
#include <vector>

#include "algorithm/pelamir/threads.h"
#include "any/utf8_coder.h"
#include "console.h"
#include "create_inputs.h"
#include "create_options.h"
#include "create_settings.h"
#include "format/velk/constants.h"
#include "format/velk/writer/archive_builder.h"
#include "format/velk/writer/writer.h"
#include "io/exception.h"
#include "io/file_system.h"
#include "io/fork_stream.h"
#include "io/item.h"
#include "io/path.h"
#include "progress.h"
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
    if (io::kind_of(output, true) == io::entry_kind::missing) return true;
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

std::span<const std::uint8_t> stub_for(const arguments& args) {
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
    std::span<const std::uint8_t> bytes = stub(target);
    if (bytes.empty()) throw tool_error{std::string("the ") + system_name(target) + " stub is not built into this velk"};
    return bytes;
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
    if (args.operands().front().empty()) throw usage_error{"the output name is empty"};
    settings s = read_settings(args);
    std::span<const std::uint8_t> stub_bytes = sfx ? stub_for(args) : std::span<const std::uint8_t>();

    io::path output = io::from_native(args.operands().front());
    when_interrupted(display(output) + " was not written");
    input_tree inputs(args.has("resource-forks"), {output});
    for (std::size_t i = 1; i < args.operands().size(); ++i) inputs.add_operand(io::from_native(args.operands()[i]));
    confirm_replace(output, args.has("force"));

    passphrase_source passphrases(args);
    std::string passphrase = encrypt ? passphrases.for_writing() : std::string();

    auto started = std::chrono::steady_clock::now();
    std::vector<std::uint64_t> sizes(inputs.entries.size()), resource_sizes(inputs.entries.size());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < inputs.entries.size(); ++i) {
        const input_entry& e = inputs.entries[i];
        if (e.directory) continue;
        sizes[i] = io::file_size(e.source);
        if (e.resource) resource_sizes[i] = io::file_size(*e.resource);
        total += sizes[i] + resource_sizes[i];
    }

    archive_builder builder;
    std::uint64_t files = 0, folders = 0;
    std::vector<std::uint64_t> ids(inputs.entries.size());
    progress_meter meter(v.quiet, total);
    // The builder counts the bytes as they are coded (on workers, they lag the reading).
    builder.on_progress = [&meter](std::uint64_t coded) { meter.update(coded); };
    builder.on_wait = [] { check_interruption(); };
    if (!s.threads_per_block) ::algorithm::pelamir::set_default_threads(s.threads);
    for (std::size_t i = 0; i < inputs.entries.size(); ++i) {
        const input_entry& e = inputs.entries[i];
        io::item_metadata facts = io::read_metadata(e.source);
        property_block props;
        props.name(any::utf8_coder::to_utf8(e.source.last())).modified(facts.modified).attributes(facts.attributes);
        if (facts.permissions_present) props.permissions(facts.permissions);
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
            meter.finish();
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
