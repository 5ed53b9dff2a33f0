#include "format/velk/writer/archive_builder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <utility>

#include "format/exception.h"
#include "format/velk/block_map.h"
#include "format/velk/writer/writer.h"
#include "stream/filter.h"
#include "stream/output.h"
#include "stream/vector_output.h"

namespace format::velk {

// A block coded in memory under the codecs it is written with.
struct coded_block {
    codec_list codecs;
    writer::coded_data data;
};

namespace {

constexpr const char* where = "format::velk::archive_builder";
constexpr std::uint64_t first_catalog = 1;
constexpr std::uint64_t folder_time_catalog = 2;
// Blocks up to this size (or the block limit, when larger) are coded ahead:
// a file larger than the limit has a block of its own, and should not wait.
constexpr std::uint64_t largest_ahead = 32ull << 20;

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

void archive_builder::add_link(std::uint64_t parent, property_block properties) {
    links_.push_back({false, links_.size() + 1, parent, std::move(properties)});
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

std::vector<archive_builder::block_plan> archive_builder::plan_blocks(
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

void archive_builder::write_forks(writer& out, const block_plan& block, std::uint64_t block_id) const {
    std::uint64_t offset = 0;
    for (const fork_entry* f : block)
        out.fork(element_plan(kind::fork)
                     .with(attribute::parent, f->file)
                     .with(attribute::block, block_id)
                     .with(attribute::offset, offset++)
                     .with(attribute::size, f->size),
                 block.front()->type);
}

namespace {

// Pulls a fork's bytes into `contents`, checking their count.
template <typename Fork>
void take_fork(const Fork& f, stream::output& contents) {
    std::uint64_t before = contents.position();
    f.bytes(contents);
    if (contents.position() - before != f.size)
        throw format::exception("the file changed while it was archived: " + f.label, where);
}

}  // namespace

namespace {

// Reports the running count of the bytes that pass.
class reporting_output : public stream::filter_output {
public:
    reporting_output(stream::output* target, const std::function<void(std::uint64_t)>& report, std::uint64_t done)
        : filter_output(target), report_(report), done_(done) {}
    void write(const std::string& bytes) override { write(bytes.data(), static_cast<std::uint32_t>(bytes.size())); }
    void write(const void* buffer, std::uint32_t count) override {
        if (buffer == nullptr || count == 0) return;
        next_->write(buffer, count);
        taken_ += count;
        if (report_) report_(done_ + taken_);
    }
    void put(std::uint8_t byte) override { write(&byte, 1); }
    void fill(std::uint64_t count, std::uint8_t byte) override { output::fill(count, byte); }
    void copy_from(stream::input& source) override { output::copy_from(source); }
    std::uint64_t position() override { return taken_; }

private:
    const std::function<void(std::uint64_t)>& report_;
    std::uint64_t done_;
    std::uint64_t taken_ = 0;
};

// The block's codecs without what is meant to make it smaller (the
// compressors and the filters): its digests and ciphers stay. The keyless
// scrambling stays too: it hides the bytes, it never shrinks them.
codec_list stored_codecs(const codec_list& codecs) {
    codec_list kept;
    for (const codec& c : codecs) {
        const bool shrinks = c.role == role::filter || (c.role == role::compressor && c.type != compressor::scrambled);
        if (!shrinks) kept.push_back(c);
    }
    return kept;
}

// Codes a block under its codecs and, when that does not make it smaller
// than storing it, stores it instead (on a tie too). Only the sizes decide,
// so the choice is the same on any thread. Holds at most the contents and
// one coding at a time.
coded_block code_smaller(const writer& out, const codec_list& codecs, const std::uint8_t* contents, std::size_t size,
                         std::atomic<std::uint64_t>* fed, const std::atomic<bool>* stop) {
    coded_block block{codecs, out.code(codecs, contents, size, fed, stop)};
    codec_list plain = stored_codecs(codecs);
    // Storing never gives fewer bytes than the contents, and its check run
    // is the same digests'.
    if (plain == codecs || block.data.stored.size() < size) return block;
    if (stop && stop->load(std::memory_order_relaxed)) return block;
    const std::size_t coded_size = block.data.stored.size() + block.data.check.size();
    block.data = {};
    writer::coded_data stored = out.code(plain, contents, size, nullptr, stop);
    if (stored.stored.size() + stored.check.size() > coded_size) {
        // Rare (a cipher's salt against a coding as small as the contents):
        // code it again rather than hold both codings at once.
        block.data = out.code(codecs, contents, size, nullptr, stop);
    } else {
        block = {std::move(plain), std::move(stored)};
    }
    return block;
}

}  // namespace

std::uint64_t archive_builder::write_block(writer& out, const block_plan& block, std::uint64_t block_id,
                                           const codec_list& codecs, std::uint64_t done, bool report) const {
    static const std::function<void(std::uint64_t)> silent;
    reporting_output contents(&out.begin_data(element_plan(kind::block).with(attribute::id, block_id).coded(codecs)),
                              report ? on_progress : silent, done);
    for (const fork_entry* f : block) take_fork(*f, contents);
    out.end_data();
    return contents.position();
}

namespace {

// Whether a block's coding carries a map worth writing: two inner blocks or
// more, and no cipher of its own (the map would tell, in the clear, how well
// each part of the encrypted contents compressed).
bool worth_a_map(const coded_block& block) {
    return block.data.inner.size() > 1 && block.data.inner.size() <= max_mapped_blocks && !has_cipher(block.codecs);
}

// The codecs with the block-sorting compressor running its blocks on
// `threads` threads (which leaves its bytes as they are).
codec_list with_sorting_threads(codec_list codecs, unsigned threads) {
    for (codec& c : codecs)
        if (c.role == role::compressor && c.type == compressor::pelamir) c.threads = threads;
    return codecs;
}

// The inner blocks that block sorting cuts `size` bytes into (1 for other codecs).
std::uint64_t inner_blocks(const codec_list& codecs, std::uint64_t size) {
    for (const codec& c : codecs)
        if (c.role == role::compressor && c.type == compressor::pelamir)
            return (size >> c.extent) + ((size & ((std::uint64_t{1} << c.extent) - 1)) != 0);
    return 1;
}

}  // namespace

void archive_builder::write_coded(writer& out, const block_plan& block, std::uint64_t block_id,
                                  const coded_block& coded) const {
    write_forks(out, block, block_id);
    if (worth_a_map(coded)) out.block_map(block_id, coded.data.inner);
    out.coded(element_plan(kind::block).with(attribute::id, block_id).coded(coded.codecs), coded.data);
}

void archive_builder::write_large_block(writer& out, const options& settings, const block_plan& block,
                                        std::uint64_t block_id, const codec_list& codecs, std::uint64_t done) const {
    note_forks(block);
    const codec_list plain = stored_codecs(codecs);
    if (plain == codecs) {
        write_forks(out, block, block_id);
        write_block(out, block, block_id, codecs, done, true);
        return;
    }
    // Coded into memory first, the contents streaming through: the coded
    // size decides between coding and storing, and the inner blocks are
    // known before the block is written, for its map. Past the limit (or
    // when storing wins) the contents are read again and streamed through.
    std::optional<writer::coded_data> data = out.code(
        with_sorting_threads(codecs, std::max(settings.threads, 1u)),
        [&](stream::output& contents) {
            reporting_output reported(&contents, on_progress, done);
            for (const fork_entry* f : block) take_fork(*f, reported);
        },
        settings.hold_limit);
    std::uint64_t size = 0;
    for (const fork_entry* f : block) size += f->size;
    if (data && data->stored.size() < size) {
        write_coded(out, block, block_id, coded_block{codecs, std::move(*data)});
        return;
    }
    const bool store = data.has_value();
    data.reset();
    write_forks(out, block, block_id);
    write_block(out, block, block_id, store ? plain : codecs, done, false);
}

void archive_builder::note_forks(const block_plan& block) const {
    if (!on_fork) return;
    for (const fork_entry* f : block) on_fork(f->label, f->type);
}

void archive_builder::write_blocks_ahead(writer& out, const options& settings,
                                         const std::vector<block_plan>& blocks) const {
    struct job {
        std::size_t index = 0;
        std::uint64_t size = 0;
        std::vector<std::uint8_t> contents;
        std::atomic<std::uint64_t> fed{0};
        unsigned threads = 1;  // its compressor's
        std::future<coded_block> coded;
    };
    std::atomic<bool> stop{false};
    std::deque<std::unique_ptr<job>> flight;
    // Declared after the jobs, so it runs first on the way out: a failure
    // here stops the workers, and their threads end before the jobs go.
    struct stopper {
        std::atomic<bool>& stop;
        std::deque<std::unique_ptr<job>>& flight;
        ~stopper() {
            stop.store(true, std::memory_order_relaxed);
            for (auto& j : flight)
                if (j->coded.valid()) j->coded.wait();
        }
    } stop_all{stop, flight};

    const std::uint64_t ahead_limit = std::max(settings.block_limit, largest_ahead);
    std::uint64_t written = 0;  // contents bytes of the blocks written
    auto report = [&] {
        if (!on_progress) return;
        std::uint64_t done = written;
        for (auto& j : flight) done += j->fed.load(std::memory_order_relaxed);
        on_progress(done);
    };
    auto codecs_of = [&](const block_plan& block) -> const codec_list& {
        return block.front()->codecs ? *block.front()->codecs : settings.block_codecs;
    };
    auto write_oldest = [&] {
        job& j = *flight.front();
        if (on_wait) on_wait();
        while (j.coded.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            report();
            if (on_wait) on_wait();
        }
        write_coded(out, blocks[j.index], j.index + 1, j.coded.get());
        written += j.size;
        flight.pop_front();
        report();
    };

    for (std::size_t i = 0; i < blocks.size(); ++i) {
        std::uint64_t size = 0;
        for (const fork_entry* f : blocks[i]) size += f->size;
        // A larger block is coded on this thread, its compressor running
        // the threads, the blocks before it written first.
        const codec_list& codecs = codecs_of(blocks[i]);
        if (size > ahead_limit || stored_codecs(codecs) == codecs) {
            while (!flight.empty()) write_oldest();
            write_large_block(out, settings, blocks[i], i + 1, codecs, written);
            written += size;
            continue;
        }
        // The threads are shared out: a block of several inner blocks of
        // block sorting codes them on spare threads too (the bytes are the
        // same on any count), so that a few large blocks do not leave the
        // others idle.
        const unsigned budget = std::max(settings.threads, 1u);
        auto held = [&] {
            unsigned n = 0;
            for (auto& j : flight) n += j->threads;
            return n;
        };
        while (!flight.empty() && held() >= budget) write_oldest();
        note_forks(blocks[i]);
        auto j = std::make_unique<job>();
        j->index = i;
        j->size = size;
        j->threads = std::clamp<std::uint64_t>(inner_blocks(codecs, size), 1, budget - held());
        job* raw = j.get();
        // The worker reads the block's files too: reading, filtering and
        // coding are off this thread, which only writes the blocks in order.
        raw->coded = std::async(std::launch::async, [&out, raw, block = &blocks[i], codecs = &codecs, &stop] {
            raw->contents.reserve(static_cast<std::size_t>(raw->size));
            {
                stream::vector_output contents(raw->contents);
                for (const fork_entry* f : *block) {
                    if (stop.load(std::memory_order_relaxed)) return coded_block{};
                    take_fork(*f, contents);
                }
            }
            const codec_list sorting = with_sorting_threads(*codecs, raw->threads);
            coded_block coded = code_smaller(out, sorting, raw->contents.data(), raw->contents.size(), &raw->fed, &stop);
            if (coded.codecs == sorting) coded.codecs = *codecs;
            std::vector<std::uint8_t>().swap(raw->contents);
            return coded;
        });
        flight.push_back(std::move(j));
    }
    while (!flight.empty()) write_oldest();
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

    const std::vector<block_plan> blocks = plan_blocks(settings);
    // Every thread count codes the same blocks in memory and so makes the
    // same choice between coding and storing each; one thread holds one
    // block at a time.
    write_blocks_ahead(out, settings, blocks);
    if (settings.after_blocks) settings.after_blocks(out, blocks.size() + 1);

    // Keyed as catalogs are: their names are names too.
    for (const item& link : links_)
        out.catalog(element_plan(kind::link)
                        .with(attribute::id, link.id)
                        .with(attribute::parent, link.parent)
                        .coded(settings.catalog_codecs),
                    link.properties.bytes());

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
