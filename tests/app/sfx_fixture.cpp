/*
 * Builds a self-extractor for a test by writing the items to a temporary archive beside the target
 * and then joining the stub's bytes and the archive's into one file. Items are added in list
 * order, and the ids that the builder returns for folders link later items to their parents.
 */
#include "sfx_fixture.h"

#include <map>

#include "any/string.h"
#include "format/velk/writer/writer.h"
#include "io/fork_stream.h"
#include "io/item.h"
#include "io/path.h"
#include "stream/output.h"
#include "support/temp_dir.h"

namespace velmora::test {

std::filesystem::path stub_path() { return VELMORA_SFX_STUB; }

void make_sfx(const std::filesystem::path& file, const std::vector<sfx_item>& items, const sfx_settings& settings) {
    using namespace format::velk;
    archive_builder builder;
    std::map<std::string, std::uint64_t> folders;
    for (const sfx_item& item : items) {
        const std::filesystem::path p(item.path);
        const std::string parent_name = p.parent_path().generic_string();
        // Parent 0 is the top level. at() throws when a folder was not listed before its contents,
        // so "a/b.txt" needs "a" first.
        const std::uint64_t parent = parent_name.empty() ? 0 : folders.at(parent_name);
        property_block properties;
        properties.name(p.filename().string());
        if (item.modified) properties.modified(*item.modified);
        if (item.permissions) properties.permissions(*item.permissions);
        if (item.folder) {
            folders[item.path] = builder.add_directory(parent, properties);
            continue;
        }
        const std::uint64_t id = builder.add_file(parent, properties);
        auto bytes_of = [](std::string bytes) {
            // Captures a copy of the bytes, so the source does not depend on the caller's string.
            return [bytes](stream::output& out) { out.write(bytes); };
        };
        builder.add_fork(id, fork_type::data, item.contents.size(), bytes_of(item.contents), item.path);
        if (item.resource) {
            builder.add_fork(id, fork_type::resource, item.resource->size(), bytes_of(*item.resource), item.path);
        }
    }
    archive_builder::options options;
    options.solid = !settings.block_per_fork;
    options.block_codecs = {codec::crc32()};
    if (!settings.passphrase.empty()) options.block_codecs.push_back(codec::rc4(16));
    // Replaces the whole list, including the RC4 added for a passphrase.
    if (settings.block_codecs) options.block_codecs = *settings.block_codecs;
    if (settings.encrypt_names) options.head_codecs = {codec::rc4(16)};

    const std::filesystem::path archive = file.string() + ".velk";
    {
        io::file out(io::path(any::string(archive.u16string()), true));
        out.data().create(true);
        {
            // This scope ends the writer and its target before the file is closed, and the outer
            // one ends the file before it is read back.
            stream::random::fork_output target(out.data());
            writer w(target, settings.passphrase);
            builder.write(w, options);
        }
        out.data().close(true);
    }
    write_file(file, read_file(stub_path()) + read_file(archive));
    std::filesystem::remove(archive);
    // Adds the right to execute and keeps the permissions already there.
    std::filesystem::permissions(file, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

}  // namespace velmora::test
