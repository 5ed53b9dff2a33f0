#include "format/velk/archive.h"

#include <algorithm>
#include <cctype>
#include <forward_list>
#include <exception>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "algorithm/exception.h"
#include "any/drive_designator.h"
#include "format/exception.h"
#include "format/velk/detail/block_output.h"
#include "format/velk/client.h"
#include "format/velk/detail/disk_target.h"
#include "format/velk/detail/element.h"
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

class walker {
public:
    walker(archive& owner, walk_events& events, block_data data)
        : archive_(owner), events_(events), decode_(data == block_data::decode) {}

    walk_totals run();

private:
    void register_item(const element_header& header, std::map<std::uint64_t, item_record>& index);
    void read_catalog(const catalog_element& catalog);
    const entry* named_folder(std::uint64_t id) const;
    block_info plan_block(const block_element& block, const std::vector<fork_record>& forks);
    void read_block(const block_element& block, stream::binary_input& bits);
    void decode_block(block_info& info, progress_relay& relay);
    void blame_passphrase_too();

    archive& archive_;
    walk_events& events_;
    bool decode_;
    std::forward_list<node> entries_;  // stable addresses for the events
    std::map<std::uint64_t, item_record> directories_;
    std::map<std::uint64_t, item_record> files_;
    std::map<std::uint64_t, std::vector<fork_record>> forks_;
    std::map<std::pair<std::int64_t, std::int64_t>, std::uint64_t> references_;
    walk_totals totals_;
};

walk_totals walker::run() {
    stream::binary_input bits(&archive_.archive_stream());
    element_header header;
    for (;;) {
        header.read(bits, true);
        if (header.kind == kind::end && header.at_end)
            throw format::exception("unexpected end of archive", where);
        std::unique_ptr<element> e = read_element(header, bits, archive_.decoding());
        switch (header.kind) {
        case kind::end:
            return totals_;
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
            events_.folder_named(n);
        } else {
            record.named = &n;
            events_.file_named(n);
        }
    }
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
        file.parent = named_folder(f->second.parent);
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
    auto forks = forks_.find(block.header.id());
    if (!block.header.active || forks == forks_.end()) {
        // Nothing to write: step over its data as for an unknown kind.
        skip_element_data(bits);
        return;
    }
    block_info info = plan_block(block, forks->second);
    events_.block_begun(info);
    if (!decode_ || !events_.wants_data(info)) {
        std::vector<std::uint8_t> check_run;
        const std::uint64_t stored = skip_element_data(bits, &check_run);
        events_.block_stepped_over(info, stored, check_run);
        // An extraction that steps over blocks still moves its progress
        // (nothing was decoded, but the bytes are behind it).
        if (decode_ && archive_.callbacks() != nullptr)
            archive_.callbacks()->progress(archive_.archive_stream().position());
        return;
    }
    progress_relay relay(archive_.callbacks());
    try {
        decode_block(info, relay);
    } catch (...) {
        events_.block_failed(info);
        throw;
    }
    events_.block_checked(info);
    relay.flush();
}

void walker::decode_block(block_info& info, progress_relay& relay) {
    block_output out(events_, info.pieces);
    // The write-behind buffer goes before the output it empties into.
    stream::buffered_output buffer(&out, buffer_size);
    const std::string passphrase = archive_.passphrase_for(info.algorithms->has_cipher());
    stream::input& source = archive_.archive_stream();
    stream::progress_input progress(&source, &relay, source.position(), progress_step);
    relay.watch(&out);
    try {
        out.start();
        decode_element_data(
            *info.algorithms, archive_.decoding(), passphrase, [this] { return archive_.passphrase_refused(); },
            progress, buffer);
        // The data is checked: the last report waits for the block's end.
        relay.watch(nullptr);
        progress.finish();
        buffer.flush();
    } catch (...) {
        out.abandon();
        if (info.algorithms->has_cipher() || archive_.head().header.algorithms.has_cipher()) blame_passphrase_too();
        throw;
    }
    out.finish();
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
