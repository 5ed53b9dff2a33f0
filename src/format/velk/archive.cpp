#include "format/velk/archive.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <exception>
#include <forward_list>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "algorithm/exception.h"
#include "any/drive_designator.h"
#include "format/exception.h"
#include "format/velk/block_map.h"
#include "format/velk/detail/block_output.h"
#include "format/velk/client.h"
#include "format/velk/detail/disk_target.h"
#include "format/velk/detail/element.h"
#include "format/velk/detail/read_ahead.h"
#include "format/velk/detail/reader_plumbing.h"
#include "io/file_system.h"
#include "stream/array_stream.h"
#include "stream/binary_input.h"
#include "stream/buffered_stream.h"
#include "stream/progress_input.h"
#include "un/cancel.h"

namespace format::velk {

namespace {

constexpr const char* where = "format::velk::archive";

// Whether a name would not stay one component below its parent: empty or
// dots only (trailing dots and blanks are ignored as Windows ignores them,
// so "... " counts as ".."), a separator, a drive designator, or a zero
// unit (the system's text ends there).
bool leaves_its_folder(const std::u16string& w) {
    std::size_t end = w.size();
    while (end > 0 && (w[end - 1] == u'.' || w[end - 1] == u' ')) --end;
    return end == 0 || any::starts_with_drive_designator(w) || w.find_first_of(std::u16string(u"/\\\0", 3)) != std::u16string::npos;
}

// A name becomes exactly one component below its parent, never a way out.
void check_name(const any::string& name) {
    bool refused = leaves_its_folder(name.wide());
    if (!refused) {
        // The system is given the narrow text. When that is not the name
        // itself, a character may have become a separator or a dot there.
        const std::string narrow = name.narrow();
        bool exact = false;
        try {
            exact = any::string::from_narrow(narrow) == name;
        } catch (const un::exception&) {
        }
        std::u16string bytes;
        for (unsigned char c : narrow) bytes.push_back(c);
        refused = !exact && leaves_its_folder(bytes);
    }
    if (refused) throw format::exception("unsafe item name \"" + any::message_text(name) + "\"", where);
    // No system takes a longer name: refused here, it is refused alike by
    // every command, before anything is written.
    constexpr std::size_t longest_name = 255;
    if (io::name_length(name) > longest_name)
        throw format::exception("item name too long \"" + any::message_text(name) + "\"", where);
}

// Forwards the progress input's reports to the client once the block's
// bytes come out, and none while a failure travels: a block refused at its
// start (a wrong passphrase) has been read ahead and is then stepped over,
// and reporting that would claim bytes that were never decoded. Reports
// before the first byte wait, and the last waits for the block's check, so
// that a Cancel given then finds the block's files complete.
class progress_relay : public stream::progress_observer {
public:
    explicit progress_relay(client* c) : client_(c), unwinding_(std::uncaught_exceptions()) {}
    void watch(stream::output* decoded) noexcept { decoded_ = decoded; }
    void progress(std::uint64_t position) override {
        if (client_ == nullptr || std::uncaught_exceptions() != unwinding_) return;
        const bool flowing = decoded_ != nullptr && decoded_->position() > 0;
        if (flowing) flush();
        held_ = true;
        position_ = position;
        if (flowing) flush();
    }
    void flush() {
        if (!held_) return;
        held_ = false;
        client_->progress(position_);
    }

private:
    client* client_;
    stream::output* decoded_ = nullptr;
    int unwinding_;
    bool held_ = false;
    std::uint64_t position_ = 0;
};

// Orders a block's pieces by offset, equal offsets in their reading order.
void order_by_offset(std::vector<fork_piece>& pieces) {
    std::stable_sort(pieces.begin(), pieces.end(), [](const fork_piece& a, const fork_piece& b) {
        return static_cast<std::int64_t>(a.offset) < static_cast<std::int64_t>(b.offset);
    });
}

// The walk's own record of an entry.
struct node : entry {
    bool counted = false;  // its data was counted in the totals
};

// An item element as registered, until a catalog names it.
struct item_record {
    std::uint64_t parent = 0;
    node* named = nullptr;
    bool counted = false;  // a folder's entry was counted in the totals
};

// What a fork element says about its share of a block.
struct fork_record {
    std::uint64_t file;
    std::uint64_t offset;
    std::uint64_t size;
    std::uint32_t type;
};

// A block whose stored bytes were read ahead, decoding on a worker until
// the walk comes to it.
struct ahead_block {
    block_info info;  // its algorithms are the job's copy
    std::shared_ptr<block_job> job;
    std::uint64_t cost = 0;  // of the memory for blocks ahead
    bool submitted = false;  // else decoded in its turn, as one thread does
};

std::uint64_t saturated_sum(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Blocks larger than this are decoded when the walk comes to them, with
// every thread inside the one block, rather than ahead on one worker.
constexpr std::uint64_t largest_block_ahead = std::uint64_t{16} << 20;
// The bytes a block's pieces take.
std::uint64_t block_size(const block_info& info) {
    std::uint64_t size = 0;
    for (const fork_piece& piece : info.pieces) size = saturated_sum(size, piece.size);
    return size;
}

// The stored bytes held for a block of `size` bytes: beyond what its data
// could need, the rest is read from the source in the block's turn.
std::uint64_t held_limit(std::uint64_t size) { return size + size / 16 + buffer_size; }

// Memory for blocks ahead where the system says nothing about its own.
constexpr std::uint64_t unknown_memory_budget = std::uint64_t{1} << 30;

// The memory that blocks read ahead may take: as for the decoders' own
// blocks in flight, half the physical memory, and what the address space
// leaves beside the workers' own.
std::uint64_t read_ahead_budget(const decoding_options& decoding, unsigned threads) {
    const ::algorithm::pelamir::memory_limits limits =
        decoding.memory != nullptr ? decoding.memory() : ::algorithm::pelamir::memory_limits{};
    std::uint64_t budget = limits.physical != 0 ? limits.physical / 2 : unknown_memory_budget;
    if (limits.address_space != 0) {
        const std::uint64_t workers = std::uint64_t{threads} * ::algorithm::pelamir::address_space_per_thread;
        budget = std::min(budget, limits.address_space > workers ? (limits.address_space - workers) / 2 : 0);
    }
    return budget;
}

// Reads the elements in order. With more than one thread it reads ahead
// past blocks, which decode on workers meanwhile: whatever an element does
// to the events (and the client) waits in `later_` until everything before
// it was done, and an error found ahead waits there too, so the events see
// what one thread shows them, in the same order.
class walker {
public:
    walker(archive& owner, walk_events& events, block_data data);

    walk_totals run();

private:
    walk_totals read_all();
    void register_item(const element_header& header, std::map<std::uint64_t, item_record>& index);
    void read_catalog(const catalog_element& catalog);
    void read_link(const catalog_element& link);
    const entry* named_folder(std::uint64_t id) const;
    block_info plan_block(const block_element& block, const std::vector<fork_record>& forks);
    void read_block(const block_element& block, stream::binary_input& bits);
    // A block's turn, its stored runs at `source`.
    void run_block(block_info& info, stream::input& source, bool held = false);
    void step_over(const block_info& info, stream::input& source);
    void decode_block(block_info& info, progress_relay& relay, stream::input& source,
                      const ::algorithm::pelamir::block_map& map);
    void abandon(block_output& out, const block_info& info);
    void blame_passphrase_too();

    // Does `step` now, or after what waits.
    template <class Step>
    void then(Step step) {
        if (later_.empty())
            step();
        else
            later_.emplace_back(std::move(step));
    }
    void do_next();
    // Does everything that waits.
    void catch_up();
    // Reads the block's stored bytes and has a worker decode them; false
    // when the block waits for its turn instead.
    bool read_ahead(block_info& info);
    void submit(ahead_block& block);
    void deliver(ahead_block& block);
    // Waits for the job, reporting how far it got; true when it succeeded.
    bool wait_for(block_job& job);
    void write_decoded(block_info& info, const block_job& job);
    // Reports a position past the last reported of blocks read ahead.
    void moved_to(std::uint64_t position);

    archive& archive_;
    walk_events& events_;
    bool decode_;
    std::forward_list<node> entries_;  // stable addresses for the events
    std::map<std::uint64_t, item_record> directories_;
    std::map<std::uint64_t, item_record> files_;
    std::map<std::uint64_t, std::vector<fork_record>> forks_;
    std::map<std::pair<std::int64_t, std::int64_t>, std::uint64_t> references_;
    walk_totals totals_;
    // The last map read and the block it names; the next block element
    // takes it when it is that block, and it is dropped either way (so at
    // most one map is ever held).
    ::algorithm::pelamir::block_map pending_map_;
    std::uint64_t pending_map_block_ = 0;
    ::algorithm::pelamir::block_map current_map_;  // the block being read's, if any (until read ahead)


    // The first damaged block's failure, when the walk goes on past it.
    std::exception_ptr first_damage_;
    bool went_past();

    // Reading ahead: what was read and not yet done, oldest first.
    std::deque<std::function<void()>> later_;
    std::uint64_t budget_ = 0;  // memory blocks ahead may take, once known
    bool budget_known_ = false;
    std::uint64_t held_ = 0;    // what they take now
    unsigned ahead_ = 0;        // blocks ahead
    unsigned most_ahead_ = 0;
    // A block read ahead alone is decoded on workers only once a second one
    // follows it; else in its turn, with every thread inside it.
    ahead_block* alone_ = nullptr;
    std::uint64_t moved_ = 0;
    bool no_workers_ = false;  // the system started none
    // Last: stopped and joined before anything its jobs could point to.
    std::unique_ptr<block_decoders> decoders_;
};

walker::walker(archive& owner, walk_events& events, block_data data)
    : archive_(owner), events_(events), decode_(data == block_data::decode) {
    const unsigned threads = ::algorithm::pelamir::resolve_threads(owner.decoding().threads);
    if (!decode_ || threads < 2) return;
    most_ahead_ = 2 * threads;
    // Each block on one thread: the workers are the threads.
    decoding_options one_each = owner.decoding();
    one_each.threads = 1;
    one_each.memory = nullptr;
    decoders_ = std::make_unique<block_decoders>(threads, one_each);
}

walk_totals walker::run() {
    std::exception_ptr found;
    try {
        walk_totals totals = read_all();
        if (first_damage_) std::rethrow_exception(first_damage_);
        return totals;
    } catch (...) {
        // A step that failed dropped the rest; an error found ahead waits
        // for what came before it.
        found = std::current_exception();
    }
    try {
        catch_up();
    } catch (...) {
        found = std::current_exception();
    }
    // A block gone past failed first.
    std::rethrow_exception(first_damage_ ? first_damage_ : found);
}

// Whether the failure in flight is a damaged block that the walk goes past
// (its stored bytes are behind it already); the first is kept for the end.
bool walker::went_past() {
    if (!events_.goes_on_after_damage()) return false;
    try {
        throw;
    } catch (const ::algorithm::exception&) {
    } catch (const format::exception& e) {
        if (e.kind() != failure::damaged && e.kind() != failure::check) return false;
    } catch (...) {
        return false;
    }
    if (!first_damage_) first_damage_ = std::current_exception();
    return true;
}

void walker::do_next() {
    std::function<void()> step = std::move(later_.front());
    later_.pop_front();
    try {
        step();
    } catch (...) {
        later_.clear();
        throw;
    }
}

void walker::catch_up() {
    while (!later_.empty()) do_next();
}

walk_totals walker::read_all() {
    stream::binary_input bits(&archive_.archive_stream());
    element_header header;
    for (;;) {
        header.read(bits, true);
        if (header.kind == kind::end && header.at_end)
            throw format::exception("unexpected end of archive", where);
        if (header.kind == kind::block_map) {
            // Read by every walk, used by those that decode its block.
            ::algorithm::pelamir::block_map map = read_block_map(header, bits, archive_.decoding());
            if (header.active) {
                if (!header.has(attribute::block)) throw format::exception("damaged block map: it names no block", where);
                pending_map_ = std::move(map);
                pending_map_block_ = header.block();
            }
            continue;
        }
        std::unique_ptr<element> e = read_element(header, bits, archive_.decoding());
        switch (header.kind) {
        case kind::end:
            catch_up();
            events_.walk_ended();
            return totals_;
        case kind::link:
            if (header.active) read_link(static_cast<const catalog_element&>(*e));
            break;
        case kind::file:
            register_item(header, files_);
            break;
        case kind::directory:
            register_item(header, directories_);
            break;
        case kind::fork:
            if (header.active)
                forks_[header.block()].push_back(
                    {header.parent(), header.offset(), header.size(), e->as_fork()->fork_type});
            break;
        case kind::catalog:
            if (header.active) read_catalog(static_cast<const catalog_element&>(*e));
            break;
        case kind::block:
            read_block(*e->as_block(), bits);
            break;
        default:
            // Read and dropped, or stepped over; so is a settings element
            // anywhere but right after the head, where the opening took it.
            break;
        }
    }
}

void walker::register_item(const element_header& header, std::map<std::uint64_t, item_record>& index) {
    // An item that comes again is unnamed until its new catalog entry.
    if (header.active) {
        item_record& record = index[header.id()];
        record.parent = header.parent();
        record.named = nullptr;
    }
    if (header.has(attribute::catalog))
        references_.try_emplace({static_cast<std::int64_t>(header.catalog()),
                                 static_cast<std::int64_t>(header.index())},
                                header.id());
}

const entry* walker::named_folder(std::uint64_t id) const {
    if (id == 0) return nullptr;
    auto d = directories_.find(id);
    // A parent whose own entry has not been read has no place yet; building
    // on it would leave the destination.
    if (d == directories_.end() || d->second.named == nullptr)
        throw format::exception("bad/forward directory id", where);
    return d->second.named;
}

void walker::read_catalog(const catalog_element& catalog) {
    stream::array_input memory(catalog.data.data(), static_cast<std::uint32_t>(catalog.data.size()));
    stream::binary_input bits(&memory);
    const auto id = static_cast<std::int64_t>(catalog.header.id());
    for (std::uint64_t i = 0; memory.position() < memory.size(); ++i) {
        auto ref = references_.find({id, static_cast<std::int64_t>(i)});
        if (ref == references_.end()) {
            item_properties scratch;
            scratch.read(bits, true);
            continue;
        }
        auto d = directories_.find(ref->second);
        auto f = d == directories_.end() ? files_.find(ref->second) : files_.end();
        if (d == directories_.end() && f == files_.end()) throw format::exception("bad/forward item id", where);
        const bool directory = d != directories_.end();
        item_record& record = directory ? d->second : f->second;
        node& n = entries_.emplace_front();
        n.id = ref->second;
        n.directory = directory;
        n.properties.read(bits, true);
        check_name(n.properties.name);
        if (directory) {
            n.parent = named_folder(record.parent);
            record.named = &n;
            if (!std::exchange(record.counted, true)) ++totals_.folders;
            then([this, &n] { events_.folder_named(n); });
        } else {
            record.named = &n;
            then([this, &n] { events_.file_named(n); });
        }
    }
}

void walker::read_link(const catalog_element& link) {
    stream::array_input memory(link.data.data(), static_cast<std::uint32_t>(link.data.size()));
    stream::binary_input bits(&memory);
    node& n = entries_.emplace_front();
    n.id = link.header.id();
    n.link = true;
    n.properties.read(bits, true);
    check_name(n.properties.name);
    n.parent = named_folder(link.header.parent());
    if (n.properties.has(property::hard_link)) {
        // Another name of a file whose data came before, never a way to
        // name something outside the archive.
        auto f = files_.find(n.properties.hard_link);
        if (f == files_.end() || f->second.named == nullptr || !f->second.named->counted)
            throw format::exception("bad/forward hard link", where);
        n.hard_target = f->second.named;
    } else if (!n.properties.has(property::link_target)) {
        throw format::exception("link without a target", where);
    }
    ++totals_.links;
    then([this, &n] { events_.link_named(n); });
}

block_info walker::plan_block(const block_element& block, const std::vector<fork_record>& forks) {
    block_info info;
    info.id = block.header.id();
    info.algorithms = &block.header.algorithms;
    // The first fork's type rules the block.
    const std::uint32_t type = block_output::checked_fork_type(forks.front().type);
    for (const fork_record& fork : forks) {
        auto f = files_.find(fork.file);
        if (f == files_.end()) throw format::exception("bad/forward file id", where);
        // A file that never received its entry has no name.
        if (f->second.named == nullptr) throw format::exception("unsafe item name \"\"", where);
        node& file = *f->second.named;
        const entry* parent = named_folder(f->second.parent);
        // A file of a block read ahead keeps its place until that block is
        // done (a folder named again moves it).
        if (file.counted && file.parent != parent) catch_up();
        file.parent = parent;
        info.pieces.push_back({&file, type, fork.offset, fork.size});
        totals_.bytes += fork.size;
        if (!file.counted) {
            file.counted = true;
            ++totals_.files;
        }
    }
    order_by_offset(info.pieces);
    return info;
}

void walker::read_block(const block_element& block, stream::binary_input& bits) {
    current_map_.clear();
    if (!pending_map_.empty() && pending_map_block_ == block.header.id()) {
        current_map_ = std::move(pending_map_);
        if (block.header.active && !takes_block_map(block.header.algorithms))
            throw format::exception("damaged block map: its block is not block-sorted", where);
    }
    pending_map_.clear();
    auto forks = forks_.find(block.header.id());
    if (!block.header.active || forks == forks_.end()) {
        // Nothing to write: step over its data as for an unknown kind.
        skip_element_data(bits);
        return;
    }
    block_info info = plan_block(block, forks->second);
    if (decoders_ != nullptr && !no_workers_ && read_ahead(info)) return;
    catch_up();
    if (const std::uint64_t size = block_size(info);
        decode_ && events_.goes_on_after_damage() && size <= largest_block_ahead) {
        // Held first, so that damage anywhere in them leaves the walk at
        // their end, as a block read ahead does.
        stored_runs runs;
        capture_runs(archive_.archive_stream(), runs, held_limit(size));
        captured_input source(runs, runs.complete ? nullptr : &archive_.archive_stream());
        run_block(info, source, runs.complete);
        return;
    }
    // Aligned, the bit reader holds nothing: the runs are read on its source.
    run_block(info, archive_.archive_stream());
}

void walker::run_block(block_info& info, stream::input& source, bool held) {
    events_.block_begun(info);
    if (!decode_ || !events_.wants_data(info)) {
        step_over(info, source);
        return;
    }
    progress_relay relay(archive_.callbacks());
    try {
        decode_block(info, relay, source, current_map_);
    } catch (...) {
        events_.block_failed(info);
        if (held && went_past()) return;
        throw;
    }
    events_.block_checked(info);
    relay.flush();
}

void walker::step_over(const block_info& info, stream::input& source) {
    stream::binary_input bits(&source);
    std::vector<std::uint8_t> check_run;
    const std::uint64_t stored = skip_element_data(bits, &check_run);
    events_.block_stepped_over(info, stored, check_run);
    // An extraction that steps over blocks still moves its progress
    // (nothing was decoded, but the bytes are behind it).
    if (decode_ && archive_.callbacks() != nullptr) archive_.callbacks()->progress(source.position());
}

void walker::decode_block(block_info& info, progress_relay& relay, stream::input& source,
                          const ::algorithm::pelamir::block_map& map) {
    block_output out(events_, info.pieces);
    // The write-behind buffer goes before the output it empties into.
    stream::buffered_output buffer(&out, buffer_size);
    const std::string passphrase = archive_.passphrase_for(info.algorithms->has_cipher());
    stream::progress_input progress(&source, &relay, source.position(), progress_step);
    relay.watch(&out);
    try {
        out.start();
        decoding_options decoding = archive_.decoding();
        if (!map.empty()) decoding.map = &map;
        decode_element_data(
            *info.algorithms, decoding, passphrase, [this] { return archive_.passphrase_refused(); },
            progress, buffer);
        // The data is checked: the last report waits for the block's end.
        relay.watch(nullptr);
        progress.finish();
        buffer.flush();
    } catch (...) {
        abandon(out, info);
        throw;
    }
    out.finish();
}

bool walker::read_ahead(block_info& info) {
    // A question waits for its turn, and so does the block that needs it.
    const bool encrypted = info.algorithms->has_cipher();
    if (encrypted && archive_.passphrase().empty()) return false;
    const std::uint64_t size = block_size(info);
    if (size > largest_block_ahead || !events_.wants_data_ahead(info)) return false;
    const std::uint64_t cost = size * ::algorithm::pelamir::memory_per_block_byte;
    if (alone_ != nullptr) {
        // A second block: from here on blocks decode side by side, within
        // the memory (asked once, now that it matters).
        if (!budget_known_) {
            budget_ = read_ahead_budget(archive_.decoding(), decoders_->workers());
            budget_known_ = true;
        }
        if (alone_->cost <= budget_) submit(*alone_);
        alone_ = nullptr;
    }
    if (budget_known_ && cost > budget_) return false;
    // Room first: the oldest blocks ahead take their turns.
    while (!later_.empty() && (ahead_ >= most_ahead_ || (budget_known_ && held_ > budget_ - cost))) do_next();
    if (ahead_ == 0) catch_up();

    auto block = std::make_shared<ahead_block>();
    block->job = std::make_shared<block_job>();
    block_job& job = *block->job;
    job.algorithms = *info.algorithms;
    job.passphrase = archive_.passphrase();
    job.size = size;
    block->info = std::move(info);
    block->info.algorithms = &job.algorithms;
    block->cost = cost;
    // Stored bytes beyond what the data could need are not held: such a
    // block is decoded from what was read and the rest, in its turn.
    try {
        capture_runs(archive_.archive_stream(), job.runs, held_limit(size));
    } catch (...) {
        // The source failed under the reading ahead: the block fails in its
        // turn, as it would have while its data was read.
        const std::exception_ptr failed = std::current_exception();
        catch_up();
        events_.block_begun(block->info);
        if (events_.wants_data(block->info)) events_.block_failed(block->info);
        std::rethrow_exception(failed);
    }
    if (!job.runs.complete) {
        catch_up();
        captured_input source(job.runs, &archive_.archive_stream());
        run_block(block->info, source);
        return true;
    }
    // The map goes with its block: the walk reads the next ones meanwhile.
    job.map = std::move(current_map_);
    later_.emplace_back([this, block] { deliver(*block); });
    ++ahead_;
    held_ += cost;
    if (ahead_ == 1)
        alone_ = block.get();
    else
        submit(*block);
    return true;
}

void walker::submit(ahead_block& block) {
    try {
        block.job->decoded.reserve(static_cast<std::size_t>(block.job->size));
        decoders_->submit(block.job);
        block.submitted = true;
    } catch (const std::bad_alloc&) {
        block.job->decoded = {};
    } catch (const un::exception&) {
        // No worker could start: this block and the rest are decoded in
        // their turn, as with one thread.
        block.job->decoded = {};
        no_workers_ = true;
    }
}

void walker::deliver(ahead_block& block) {
    struct done_with {
        walker& w;
        ahead_block& b;
        ~done_with() {
            if (w.alone_ == &b) w.alone_ = nullptr;
            --w.ahead_;
            w.held_ -= b.cost;
            b.job.reset();
        }
    } release{*this, block};
    block_info& info = block.info;
    const block_job& job = *block.job;
    captured_input stored(job.runs, nullptr);
    events_.block_begun(info);
    if (!events_.wants_data(info)) {
        step_over(info, stored);
        return;
    }
    progress_relay relay(archive_.callbacks());
    try {
        // Decoded here, as one thread decodes it, when it failed on the
        // worker or its passphrase has been refused since.
        if (!block.submitted || !wait_for(*block.job) ||
            (info.algorithms->has_cipher() && job.passphrase != archive_.passphrase_for(true))) {
            decode_block(info, relay, stored, job.map);
        } else {
            write_decoded(info, job);
            // Its stored bytes are behind the walk now.
            relay.progress(job.runs.start + job.runs.bytes.size());
        }
    } catch (...) {
        events_.block_failed(info);
        if (went_past()) return;
        throw;
    }
    events_.block_checked(info);
    relay.flush();
}

bool walker::wait_for(block_job& job) {
    std::uint64_t seen = 0;
    // The client hears of each step the block's decoding takes: its
    // progress moves, and its Cancel is answered, while the walk waits.
    while (!decoders_->wait(job, seen)) moved_to(job.runs.start + seen);
    return job.error == nullptr;
}

void walker::moved_to(std::uint64_t position) {
    if (archive_.callbacks() == nullptr || position < moved_ + progress_step) return;
    moved_ = position;
    archive_.callbacks()->progress(position);
}

void walker::write_decoded(block_info& info, const block_job& job) {
    block_output out(events_, info.pieces);
    stream::buffered_output buffer(&out, buffer_size);
    const std::vector<std::uint8_t>& data = job.decoded;
    const double stored_per_byte =
        data.empty() ? 0.0 : static_cast<double>(job.runs.bytes.size()) / static_cast<double>(data.size());
    try {
        out.start();
        for (std::size_t at = 0; at < data.size();) {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(buffer_size, data.size() - at));
            buffer.write(data.data() + at, n);
            at += n;
            // The stored bytes that the bytes written stand for.
            if (at < data.size())
                moved_to(job.runs.start + static_cast<std::uint64_t>(stored_per_byte * static_cast<double>(at)));
        }
        buffer.flush();
    } catch (...) {
        abandon(out, info);
        throw;
    }
    out.finish();
}

// A block's output given up while its failure travels on: its pieces end
// unfinished, and encrypted data's failure may be the passphrase's.
void walker::abandon(block_output& out, const block_info& info) {
    out.abandon();
    if (info.algorithms->has_cipher() || archive_.head().header.algorithms.has_cipher()) blame_passphrase_too();
}

void walker::blame_passphrase_too() {
    // Called while a failure of decrypted data travels: the data's check
    // or decoding failed, and a wrong passphrase would fail them alike.
    // Other failures (the disk's, a cancellation) travel on as they are,
    // and so do those no passphrase could cause: a method this reader does
    // not have, and a passphrase check too short to be read.
    try {
        throw;
    } catch (const format::passphrase_exception&) {
    } catch (const format::exception& e) {
        if (e.kind() == format::failure::unsupported) throw;
        throw format::doubtful_passphrase_exception("wrong passphrase or damaged archive (" + e.what() + ")", where);
    } catch (const ::algorithm::exception& e) {
        // The check value itself is missing (algorithm::crypto::chopped).
        if (e.where() == "algorithm::crypto::chopped") throw;
        throw format::doubtful_passphrase_exception("wrong passphrase or damaged archive (" + e.what() + ")", where);
    } catch (...) {
    }
}

}  // namespace

any::string entry::relative_path() const {
    std::vector<const entry*> chain;
    for (const entry* e = this; e != nullptr; e = e->parent) chain.push_back(e);
    any::string path;
    for (auto e = chain.rbegin(); e != chain.rend(); ++e) {
        if (!path.empty()) path += u'/';
        path += (*e)->name();
    }
    return path;
}

archive::archive(io::file& source, client* callbacks, const decoding_options& decoding)
    : tree(source, callbacks, decoding) {}

archive::~archive() = default;

walk_totals archive::walk_removing_broken(io::folder destination, const entry_selection& selected) {
    disk_target target(std::move(destination), callbacks(), selected);
    return walk_into(target);
}

walk_totals archive::walk_into(disk_target& target) {
    try {
        return walk(target, block_data::decode);
    } catch (un::exception& e) {
        std::string note = target.failure_note();
        // A cancelled run takes back the folders it made and left empty; a
        // failed one leaves them, beside the files it kept, to be looked at.
        if (dynamic_cast<const un::cancelled*>(&e) != nullptr || e.where() == "evacuation") {
            if (const std::size_t n = target.remove_empty_folders(); n != 0) {
                note += note.empty() ? "Removed " : "; removed ";
                note += std::to_string(n) + (n == 1 ? " empty folder" : " empty folders") +
                        " this run had made.";
            }
        } else if (!target.failed_block().empty()) {
            // Which files the failure cost, by their names in the archive.
            failed_block_ = target.failed_block();
            if (note.empty())
                note = failed_block_;
            else
                note += "; " + failed_block_;
            note[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(note[0])));
        }
        if (!note.empty()) e.set_consequence(std::move(note));
        throw;
    }
}

walk_totals archive::walk(walk_events& events, block_data data) { return walker(*this, events, data).run(); }

}  // namespace format::velk
