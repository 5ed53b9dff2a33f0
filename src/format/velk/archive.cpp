#include "format/velk/archive.h"

#include <map>
#include <utility>
#include <vector>

#include "format/exception.h"
#include "format/velk/block_output.h"
#include "format/velk/client.h"
#include "format/velk/element.h"
#include "format/velk/reader_plumbing.h"
#include "io/item.h"
#include "stream/array_stream.h"
#include "stream/binary_input.h"
#include "stream/buffered_stream.h"
#include "stream/progress_input.h"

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
    const bool drive = w.size() >= 2 && w[1] == u':' &&
                       ((w[0] >= u'A' && w[0] <= u'Z') || (w[0] >= u'a' && w[0] <= u'z'));
    return end == 0 || drive || w.find_first_of(std::u16string(u"/\\\0", 3)) != std::u16string::npos;
}

// A name becomes exactly one component below its parent, never a way out.
const any::string& checked_name(const any::string& name) {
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
    if (refused) throw format::exception(std::string("unsafe item name \"") + name.narrow() + "\"", where);
    return name;
}

// Forwards the progress input's reports to the client.
class progress_relay : public stream::progress_observer {
public:
    explicit progress_relay(client* c) : client_(c) {}
    void progress(std::uint64_t position) override {
        if (client_ != nullptr) client_->progress(position);
    }

private:
    client* client_;
};

class walker {
public:
    walker(archive& owner, io::directory& destination) : archive_(owner), destination_(destination) {}

    void run();

private:
    template <class Element>
    void register_item(Element&& item, std::map<std::uint64_t, Element>& index);
    void read_catalog(const catalog_element& catalog);
    void make_directory(directory_element& directory);
    void extract_block(const block_element& block, stream::binary_input& bits);
    io::path parent_path(std::uint64_t parent) const;

    archive& archive_;
    io::directory& destination_;
    std::map<std::uint64_t, directory_element> directories_;
    std::map<std::uint64_t, file_element> files_;
    std::map<std::uint64_t, std::vector<fork_element>> forks_;
    std::map<std::pair<std::int64_t, std::int64_t>, std::uint64_t> references_;
};

void walker::run() {
    stream::binary_input bits(&archive_.archive_stream());
    element_header header;
    for (;;) {
        header.read(bits, true);
        if (header.kind == kind::end && header.at_end)
            throw format::exception("unexpected end of archive", where);
        std::unique_ptr<element> e = read_element(header, bits);
        switch (header.kind) {
        case kind::end:
            return;
        case kind::file:
            register_item(std::move(*e->as_file()), files_);
            break;
        case kind::directory:
            register_item(std::move(*e->as_directory()), directories_);
            break;
        case kind::fork:
            if (header.active) forks_[header.block()].push_back(*e->as_fork());
            break;
        case kind::catalog:
            if (header.active) read_catalog(static_cast<const catalog_element&>(*e));
            break;
        case kind::block:
            extract_block(*e->as_block(), bits);
            break;
        default:
            break;  // read and dropped, or stepped over
        }
    }
}

template <class Element>
void walker::register_item(Element&& item, std::map<std::uint64_t, Element>& index) {
    const element_header header = item.header;
    if (header.active) index.insert_or_assign(header.id(), std::move(item));
    if (header.has(attribute::catalog))
        references_.try_emplace({static_cast<std::int64_t>(header.catalog()),
                                 static_cast<std::int64_t>(header.index())},
                                header.id());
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
        } else if (auto d = directories_.find(ref->second); d != directories_.end()) {
            d->second.properties.read(bits, true);
            make_directory(d->second);
        } else if (auto f = files_.find(ref->second); f != files_.end()) {
            f->second.properties.read(bits, true);
        } else {
            throw format::exception("bad/forward item id", where);
        }
    }
}

io::path walker::parent_path(std::uint64_t parent) const {
    if (parent == 0) return destination_.path();
    auto d = directories_.find(parent);
    // A parent whose own entry has not been read has no path yet; building on
    // it would leave the destination.
    if (d == directories_.end() || d->second.path.empty())
        throw format::exception("bad/forward directory id", where);
    return d->second.path;
}

void walker::make_directory(directory_element& directory) {
    io::path p = parent_path(directory.header.parent());
    p.append(checked_name(directory.properties.name));
    io::directory folder(p);
    folder.create_with_parent();
    directory.properties.apply_to(folder);
    directory.path = folder.path();
}

void walker::extract_block(const block_element& block, stream::binary_input& bits) {
    auto forks = forks_.find(block.header.id());
    if (!block.header.active || forks == forks_.end()) {
        // Nothing to write: step over its data as for an unknown kind.
        skip_element_data(bits);
        return;
    }
    std::unique_ptr<block_output> out;
    for (const fork_element& fork : forks->second) {
        if (out == nullptr) out = std::make_unique<block_output>(archive_, fork.fork_type);
        auto f = files_.find(fork.header.parent());
        if (f == files_.end()) throw format::exception("bad/forward file id", where);
        file_element& file = f->second;
        io::path p = parent_path(file.header.parent());
        p.append(checked_name(file.properties.name));
        file.path = std::move(p);
        out->add({&file, fork.header.offset(), fork.header.size()});
    }
    out->start();
    stream::buffered_output buffer(out.get(), buffer_size);
    const std::string& passphrase = archive_.passphrase_for(block.header.algorithms.has_cipher());
    stream::input& source = archive_.archive_stream();
    progress_relay relay(archive_.callbacks());
    stream::progress_input progress(&source, &relay, source.position(), progress_step);
    try {
        decode_element_data(block.header.algorithms, passphrase, progress, buffer);
        progress.finish();
        buffer.flush();
    } catch (...) {
        out->abandon();
        throw;
    }
    out->finish();
}

}  // namespace

archive::archive(io::file& source, client* callbacks) : tree(source, callbacks) {}

archive::~archive() = default;

void archive::extract(io::directory& destination, bool sequential) {
    if (sequential)
        open_sequential();
    else
        open_random_access();
    walk(destination);
}

void archive::walk(io::directory& destination) { walker(*this, destination).run(); }

}  // namespace format::velk
