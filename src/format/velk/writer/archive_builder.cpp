#include "format/velk/writer/archive_builder.h"

#include <algorithm>
#include <utility>

#include "format/exception.h"
#include "format/velk/writer/writer.h"
#include "stream/output.h"

namespace format::velk {

namespace {

constexpr const char* where = "format::velk::archive_builder";
constexpr std::uint64_t first_catalog = 1;
constexpr std::uint64_t folder_time_catalog = 2;

}  // namespace

std::uint64_t archive_builder::add_directory(std::uint64_t parent, property_block properties) {
    // One id space for folders and files: the reader looks a catalog entry up
    // among the folders first.
    items_.push_back({true, items_.size() + 1, parent, std::move(properties)});
    return items_.back().id;
}

std::uint64_t archive_builder::add_file(std::uint64_t parent, property_block properties) {
    items_.push_back({false, items_.size() + 1, parent, std::move(properties)});
    return items_.back().id;
}

void archive_builder::add_fork(std::uint64_t file, std::uint32_t fork_type, std::uint64_t size,
                               source bytes, std::string label, std::optional<codec_list> codecs) {
    forks_.push_back({file, fork_type, size, std::move(bytes), std::move(label), std::move(codecs)});
}

std::uint64_t archive_builder::total_size() const {
    std::uint64_t total = 0;
    for (const fork_entry& f : forks_) total += f.size;
    return total;
}

std::vector<std::vector<const archive_builder::fork_entry*>> archive_builder::plan_blocks(
    const options& settings) const {
    std::vector<std::vector<const fork_entry*>> blocks;
    std::vector<std::optional<codec_list>> groups;
    for (const fork_entry& f : forks_)
        if (std::find(groups.begin(), groups.end(), f.codecs) == groups.end()) groups.push_back(f.codecs);
    for (const auto& group : groups) {
        for (std::uint32_t type : {fork_type::data, fork_type::resource}) {
            std::vector<const fork_entry*> current;
            std::uint64_t bytes = 0;
            auto close = [&] {
                if (!current.empty()) blocks.push_back(std::move(current));
                current.clear();
                bytes = 0;
            };
            for (const fork_entry& f : forks_) {
                if (f.type != type || f.codecs != group) continue;
                bool full = !settings.solid ||
                            (settings.block_limit != 0 && bytes + f.size > settings.block_limit);
                if (full) close();
                current.push_back(&f);
                bytes += f.size;
            }
            close();
        }
    }
    // The reader opens a file only when a byte reaches it, so an empty fork
    // goes before the forks with bytes; a block of only empty forks opens
    // only its first file, so such forks get a block each.
    std::vector<std::vector<const fork_entry*>> planned;
    for (auto& block : blocks) {
        std::stable_partition(block.begin(), block.end(), [](const fork_entry* f) { return f->size == 0; });
        if (block.back()->size == 0 && block.size() > 1) {
            for (const fork_entry* f : block) planned.push_back({f});
        } else {
            planned.push_back(std::move(block));
        }
    }
    return planned;
}

void archive_builder::write(writer& out, const options& settings) const {
    out.preamble();
    out.head(element_plan(kind::head).coded(settings.head_codecs));
    if (settings.after_head) settings.after_head(out);

    std::vector<property_block> entries;
    for (const item& it : items_) {
        out.element(element_plan(it.directory ? kind::directory : kind::file)
                        .with(attribute::id, it.id)
                        .with(attribute::parent, it.parent)
                        .with(attribute::catalog, first_catalog)
                        .with(attribute::index, entries.size()));
        entries.push_back(it.properties);
    }
    if (!entries.empty())
        out.catalog(element_plan(kind::catalog).with(attribute::id, first_catalog).coded(settings.catalog_codecs),
                    catalog_bytes(entries));

    std::uint64_t done = 0;
    std::uint64_t block_id = 0;
    for (const auto& block : plan_blocks(settings)) {
        ++block_id;
        std::uint64_t offset = 0;
        for (const fork_entry* f : block)
            out.fork(element_plan(kind::fork)
                         .with(attribute::parent, f->file)
                         .with(attribute::block, block_id)
                         .with(attribute::offset, offset++)
                         .with(attribute::size, f->size),
                     block.front()->type);
        const codec_list& codecs = block.front()->codecs ? *block.front()->codecs : settings.block_codecs;
        stream::output& contents =
            out.begin_data(element_plan(kind::block).with(attribute::id, block_id).coded(codecs));
        for (const fork_entry* f : block) {
            std::uint64_t before = contents.position();
            f->bytes(contents);
            if (contents.position() - before != f->size)
                throw format::exception("the file changed while it was archived: " + f->label, where);
            done += f->size;
            if (on_progress) on_progress(done);
        }
        out.end_data();
    }

    if (settings.restore_folder_times) {
        entries.clear();
        for (const item& it : items_) {
            if (!it.directory) continue;
            out.element(element_plan(kind::directory)
                            .with(attribute::id, it.id)
                            .with(attribute::parent, it.parent)
                            .with(attribute::catalog, folder_time_catalog)
                            .with(attribute::index, entries.size()));
            entries.push_back(it.properties);
        }
        if (!entries.empty())
            out.catalog(element_plan(kind::catalog)
                            .with(attribute::id, folder_time_catalog)
                            .coded(settings.catalog_codecs),
                        catalog_bytes(entries));
    }
    out.end();
}

}  // namespace format::velk
