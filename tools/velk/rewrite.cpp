#include "rewrite.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "algorithm/crypto/encrypting_output.h"
#include "algorithm/crypto/key_writer.h"
#include "any/utf8_coder.h"
#include "any/visible.h"
#include "create_settings.h"
#include "format/velk/archive.h"
#include "format/velk/settings.h"
#include "format/velk/walk.h"
#include "format/velk/writer/archive_builder.h"
#include "format/velk/writer/settings_writer.h"
#include "format/velk/writer/writer.h"
#include "io/exception.h"
#include "io/file_system.h"
#include "io/fork_stream.h"
#include "io/item.h"
#include "archive_source.h"
#include "packing.h"
#include "progress.h"
#include "reading.h"
#include "staged_output.h"
#include "stream/buffered_stream.h"
#include "stream/counting_output.h"
#include "tool.h"

namespace velk {

namespace fv = format::velk;

const char* const rewrite_help =
    "The archive is written again under a temporary name beside it, which\n"
    "takes its place only once it is complete: on an error or an interruption\n"
    "the archive stays as it was. A block whose files all stay is copied as\n"
    "it is stored, undecoded; the files that stay from a block that loses\n"
    "some are packed again, as the options below say (as for velk create).\n"
    "A self-extractor keeps its stub and its installer settings. Files added\n"
    "to an archive with encrypted files are encrypted too, under its\n"
    "passphrase (checked on one of its blocks first; asked for only when\n"
    "something is to be decoded or packed). An archive with encrypted names\n"
    "is refused.\n"
    "\n"
    "  -m, --method=METHOD   sort (default), context or store\n"
    "      --block-size=SIZE block-sorting block size, a power of two from 1K to 1G\n"
    "      --order=N         context model order, 2 to 16\n"
    "      --memory=SIZE     context model memory, a power of two from 64K to 1G\n"
    "      --filter=FILTER   branch filter: auto, x86, ppc or none\n"
    "      --solid           many files per block (default)\n"
    "      --per-file        one block per file\n"
    "      --solid-size=SIZE a new block before SIZE bytes of files\n"
    "  -j, --threads=N       pack on N threads\n"
    "      --passphrase-file=FILE   the first line of FILE is the passphrase\n"
    "      --passphrase-fd=N        read the passphrase from descriptor N\n"
    "  -q, --quiet           no progress, no summary\n"
    "  -v, --verbose         name every file added, replaced or deleted\n"
    "  -h, --help            this text\n";

std::u16string child_path(const std::u16string& parent, const std::u16string& name) {
    return parent.empty() ? name : parent + u'/' + name;
}

namespace {

std::string utf8(const any::string& s) { return any::utf8_coder::to_utf8(s); }

// The stored properties again, as a catalog entry of the new archive.
fv::property_block block_of(const fv::item_properties& p) {
    namespace tag = fv::property;
    fv::property_block b;
    if (p.has(tag::name)) b.name(utf8(p.name));
    if (p.has(tag::modified)) b.modified(p.modified);
    if (p.has(tag::attributes)) b.attributes(p.attributes);
    if (p.has(tag::permissions)) b.permissions(p.permissions.mode, p.permissions.user, p.permissions.group);
    if (p.has(tag::flag7)) b.flag7(p.flag7 ? 1 : 0);
    if (p.has(tag::second_time)) b.second_time(p.second_time);
    if (p.has(tag::text9)) b.text9(utf8(p.text9));
    if (p.has(tag::components)) {
        std::vector<std::string> names;
        for (const any::string& c : p.components.components()) names.push_back(utf8(c));
        b.components(std::move(names));
    }
    if (p.has(tag::text11)) b.text11(utf8(p.text11));
    return b;
}

fv::codec_list codecs_of(const fv::algorithm_list& list) {
    fv::codec_list codecs;
    for (const fv::algorithm& a : list.entries) codecs.push_back(fv::codec::make(a.role, a.type, a.key_length));
    return codecs;
}

// A name for the spool beside the archive: staged_output makes it hidden
// and removes it when done.
io::path spool_name(const std::string& archive) {
    io::path p = io::from_native(archive);
    p.last() = p.last() + any::string(u".spool");
    return p;
}

}  // namespace

struct old_archive::installer_state {
    std::optional<fv::installer_settings> settings;
};

// Never committed: its temporary file goes when it does. The files of
// encrypted blocks never lie in it in the clear: each is encrypted under a
// key of its own, made of a random key that only this process holds and
// the file's number.
class old_archive::spool {
public:
    explicit spool(const std::string& archive)
        : file_(spool_name(archive)), out_(file_.fork()), master_(algorithm::crypto::random_bytes(32)) {}
    stream::output& out() { return out_; }
    std::uint64_t position() { return out_.position(); }
    // The stream that encrypts a file's bytes into the spool; `number`
    // (from 1) is the file's own.
    std::unique_ptr<stream::output> sealing(std::uint64_t number) {
        return std::make_unique<algorithm::crypto::encrypting_output>(&out_, key_of(number));
    }
    // Writes exactly `size` bytes from `at` into `to`, decrypted when the
    // file was sealed under `number`.
    void copy(std::uint64_t at, std::uint64_t size, std::uint64_t number, stream::output& to) {
        std::optional<algorithm::crypto::encrypting_output> opened;  // the cipher is its own inverse
        if (number) opened.emplace(&to, key_of(number));
        stream::output& into = number ? static_cast<stream::output&>(*opened) : to;
        file_.fork().set_position(at);
        std::vector<std::uint8_t> buffer(1 << 16);
        while (size > 0) {
            check_interruption();
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, buffer.size()));
            const std::uint32_t got = file_.fork().read(buffer.data(), n);
            if (got == 0) throw tool_error{"the spool file " + display(file_.fork().name()) + " ends early"};
            into.write(buffer.data(), got);
            size -= got;
        }
    }

private:
    algorithm::crypto::salted_key key_of(std::uint64_t number) const {
        algorithm::crypto::salted_key k{master_, {}};
        for (int i = 0; i < 8; ++i) k.salt.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
        return k;
    }

    staged_output file_;
    stream::random::fork_output out_;
    algorithm::crypto::key master_;
};

namespace {

// The walk over the old archive: what stays, and where its bytes are.
class survey : public fv::walk_events {
public:
    survey(old_archive& into, const old_archive::dropping& drop, fv::tree& reader,
           const std::function<old_archive::spool&()>& spool)
        : into_(into), drop_(drop), reader_(reader), spool_(spool) {}

    void folder_named(const fv::entry& e) override {
        const std::u16string path = e.relative_path().wide();
        if (drop_(path, e, nullptr)) return;
        planned_entry& p = into_.entries[path];
        p.directory = true;
        p.properties = block_of(e.properties);
    }

    void block_begun(const fv::block_info& b) override {
        encrypted_ = b.algorithms->has_cipher();
        if (encrypted_ && !into_.cipher)
            for (const fv::algorithm& a : b.algorithms->entries)
                if (a.role == fv::role::cipher) {
                    into_.cipher = fv::codec::make(a.role, a.type, a.key_length);
                    break;
                }
        kept_.clear();
        whole_ = true;
        bool any = false;
        for (const fv::fork_piece& piece : b.pieces) {
            const std::u16string path = piece.file->relative_path().wide();
            const bool keep = !drop_(path, *piece.file, &piece);
            kept_[piece.file] = keep;
            if (!keep) {
                whole_ = false;
                if (gone_.insert(path).second) ++into_.dropped_files;
                continue;
            }
            any = true;
            planned_entry& p = into_.entries[path];
            p.directory = false;
            p.properties = block_of(piece.file->properties);
        }
        wanted_ = !whole_ && any;
        if (!whole_) {
            if (wanted_) ++into_.repacked_blocks;
            return;
        }
        block_ = copied_block{};
        block_.codecs = codecs_of(*b.algorithms);
        for (const fv::fork_piece& piece : b.pieces) {
            const std::u16string path = piece.file->relative_path().wide();
            block_.pieces.push_back({path, piece.fork_type, piece.offset, piece.size});
            planned_fork f;
            f.type = piece.fork_type;
            f.size = piece.size;
            f.from = planned_fork::origin::copied;
            into_.entries[path].forks.push_back(std::move(f));
        }
    }

    bool wants_data(const fv::block_info&) override { return wanted_; }

    stream::output& fork_begun(const fv::fork_piece& piece) override {
        auto k = kept_.find(piece.file);
        if (k == kept_.end() || !k->second) return sink_;
        old_archive::spool& s = spool_();
        planned_fork f;
        f.type = piece.fork_type;
        f.size = piece.size;
        f.from = planned_fork::origin::spooled;
        f.spool_at = s.position();
        sealing_.reset();
        if (encrypted_) {
            f.sealed = ++sealed_;
            sealing_ = s.sealing(f.sealed);
        }
        into_.entries[piece.file->relative_path().wide()].forks.push_back(std::move(f));
        return sealing_ ? *sealing_ : s.out();
    }

    void fork_ended(const fv::fork_piece&) override { sealing_.reset(); }
    void block_failed(const fv::block_info&) noexcept override { sealing_.reset(); }

    void block_checked(const fv::block_info&) override {
        if (encrypted_) checked_passphrase = reader_.passphrase();
    }

    void block_stepped_over(const fv::block_info&, std::uint64_t stored, const std::vector<std::uint8_t>&) override {
        if (!whole_) return;
        // The bit reader stands, aligned, right after the runs.
        block_.stored = stored;
        block_.start = reader_.archive_stream().position() - stored;
        into_.blocks.push_back(std::move(block_));
    }

    // The passphrase that decoded an encrypted block, if one was decoded.
    std::optional<std::string> checked_passphrase;

private:
    old_archive& into_;
    const old_archive::dropping& drop_;
    fv::tree& reader_;
    const std::function<old_archive::spool&()>& spool_;
    std::map<const fv::entry*, bool> kept_;  // by the file, for this block
    std::set<std::u16string> gone_;
    bool whole_ = true;
    bool wanted_ = false;
    bool encrypted_ = false;
    std::uint64_t sealed_ = 0;
    std::unique_ptr<stream::output> sealing_;
    copied_block block_;
    stream::counting_output sink_;
};

// Closes the fork when it goes out of scope, ignoring errors.
struct closing {
    io::fork& fork;
    ~closing() { fork.close(false); }
};

}  // namespace

old_archive::old_archive(const std::string& name, const dropping& drop, passphrase_source& passphrases, bool quiet,
                         const std::string& command)
    : name_(name), passphrases_(passphrases), installer_(std::make_unique<installer_state>()) {
    if (is_standard_stream(name))
        throw tool_error{command + " writes the archive again beside itself: name its file, not standard input",
                         usage_failure};
    if (io::kind_of(io::from_native(name), true) == io::entry_kind::missing)
        throw tool_error{name + ": no such archive (velk create makes one)"};
    {
        io::file f(io::from_native(name));
        f.data().open();
        offset_ = archive_offset(f.data(), name);
        f.data().close();
    }
    archive_source source(name);
    progress_meter meter(quiet, source.size());
    reader_session session(source, fv::decoding_options{}, passphrases, &meter);
    // An archive whose names are encrypted is refused whether or not it
    // would open: no passphrase is asked for it.
    session.reader().set_passphrase(std::string(1, '\0'));
    const std::string refusal = name + ": its names are encrypted (--encrypt-names); " + command +
                                " cannot write it again (create it again instead)";
    const std::function<spool&()> spool_of = [this]() -> spool& {
        if (!spool_) spool_ = std::make_unique<spool>(name_);
        return *spool_;
    };
    bool opened = false;
    try {
        session.run([&] {
            opened = true;
            if (session.reader().head_algorithms().has_cipher()) throw tool_error{refusal};
            // The blocks' passphrase is asked for when one is decoded.
            session.reader().set_passphrase({});
            installer_->settings = session.reader().settings();
            survey walk(*this, drop, session.reader(), spool_of);
            session.reader().walk(walk, fv::block_data::decode);
            if (walk.checked_passphrase) {
                passphrase_ = *walk.checked_passphrase;
                passphrase_checked_ = true;
            }
        });
    } catch (const tool_error& e) {
        if (!opened && e.code == passphrase_failure) throw tool_error{refusal};
        throw;
    }
    meter.complete();
}

void old_archive::check_passphrase() {
    struct checked {};
    struct first_encrypted : fv::walk_events {
        fv::tree* reader = nullptr;
        std::string passphrase;
        stream::counting_output sink;
        bool wants_data(const fv::block_info& b) override { return b.algorithms->has_cipher(); }
        stream::output& fork_begun(const fv::fork_piece&) override { return sink; }
        void block_checked(const fv::block_info& b) override {
            if (!b.algorithms->has_cipher()) return;
            passphrase = reader->passphrase();
            throw checked{};
        }
    } events;
    archive_source source(name_);
    reader_session session(source, fv::decoding_options{}, passphrases_, nullptr);
    events.reader = &session.reader();
    try {
        session.run([&] { session.reader().walk(events, fv::block_data::decode); });
    } catch (const checked&) {
        passphrase_ = events.passphrase;
        passphrase_checked_ = true;
        return;
    }
    throw tool_error{name_ + ": no encrypted block could be decoded to check the passphrase"};
}

old_archive::~old_archive() = default;

std::uint64_t old_archive::write(const settings& plain, const verbosity& v) {
    fv::archive_builder builder;
    std::map<std::u16string, std::uint64_t> ids;
    std::uint64_t total = 0;
    bool coding = false;
    for (const auto& [path, e] : entries)
        for (const planned_fork& f : e.forks)
            if (f.from != planned_fork::origin::copied) {
                total += f.size;
                coding = true;
            }
    // Files packed into an encrypted archive are encrypted too, as its own.
    const bool encrypting = cipher && coding;
    if (encrypting && !passphrase_checked_) check_passphrase();
    settings s = plain;
    if (encrypting) s.block.push_back(*cipher);
    progress_meter meter(v.quiet, total);
    // Files that change while they are read are warned of; update goes on.
    creation_problems problems;
    // A folder that holds entries but has none of its own (none is stored
    // for it) comes with its name alone.
    std::function<std::uint64_t(const std::u16string&)> folder_id = [&](const std::u16string& path) -> std::uint64_t {
        if (path.empty()) return 0;
        if (auto it = ids.find(path); it != ids.end()) return it->second;
        const std::size_t slash = path.rfind(u'/');
        const std::uint64_t parent = folder_id(slash == std::u16string::npos ? std::u16string() : path.substr(0, slash));
        fv::property_block props;
        props.name(utf8(any::string(slash == std::u16string::npos ? path : path.substr(slash + 1))));
        return ids[path] = builder.add_directory(parent, std::move(props));
    };
    for (auto& [path, e] : entries) {
        const std::size_t slash = path.rfind(u'/');
        const std::uint64_t parent = folder_id(slash == std::u16string::npos ? std::u16string() : path.substr(0, slash));
        if (e.directory) {
            ids[path] = builder.add_directory(parent, e.properties);
            continue;
        }
        const std::uint64_t id = ids[path] = builder.add_file(parent, e.properties);
        for (const planned_fork& f : e.forks) {
            if (f.from == planned_fork::origin::disk) {
                std::optional<fv::codec_list> codecs;
                if (std::optional<std::uint32_t> filter = filter_for(s, f.disk)) codecs = with_filter(s.block, *filter);
                builder.add_fork(id, f.type, f.size, file_source(f.disk, f.size, problems), display(f.disk),
                                 codecs);
            } else if (f.from == planned_fork::origin::spooled) {
                spool* from = spool_.get();
                const std::uint64_t at = f.spool_at, size = f.size, sealed = f.sealed;
                builder.add_fork(id, f.type, f.size,
                                 [from, at, size, sealed](stream::output& out) { from->copy(at, size, sealed, out); },
                                 utf8(any::string(path)));
            }
        }
    }
    builder.on_progress = [&meter](std::uint64_t coded) { meter.update(coded); };
    builder.on_wait = [] { check_interruption(); };
    if (v.verbose) {
        builder.on_fork = [&meter](const std::string& label, std::uint32_t type) {
            meter.note((type == fv::fork_type::resource ? "adding resource of " : "adding ") + label);
        };
    }

    io::file source(io::from_native(name_));
    source.data().open();
    closing close_source{source.data()};

    fv::archive_builder::options options;
    options.block_codecs = s.block;
    options.catalog_codecs = s.catalog;
    options.solid = s.solid;
    options.block_limit = s.solid_size;
    options.threads = s.threads_per_block ? s.threads : 1;
    if (installer_->settings && !installer_->settings->empty())
        options.after_head = [this](fv::writer& w) { fv::write_settings(w, *installer_->settings); };
    options.after_blocks = [&](fv::writer& w, std::uint64_t next) {
        for (const copied_block& b : blocks) {
            check_interruption();
            const std::uint64_t id = next++;
            for (const copied_block::piece& p : b.pieces)
                w.fork(fv::element_plan(fv::kind::fork)
                           .with(fv::attribute::parent, ids.at(p.path))
                           .with(fv::attribute::block, id)
                           .with(fv::attribute::offset, p.offset)
                           .with(fv::attribute::size, p.size),
                       p.type);
            source.data().set_position(b.start);
            stream::random::fork_input in(source.data());
            w.copied(fv::element_plan(fv::kind::block).with(fv::attribute::id, id).coded(b.codecs), in, b.stored);
        }
    };

    const io::path output = io::from_native(name_);
    std::uint64_t written = 0;
    staged_output staged(output);
    try {
        stream::random::fork_output raw(staged.fork());
        stream::buffered_output buffered(&raw, 1u << 20);
        if (offset_ > 0) {
            // The self-extractor's stub, as it was.
            source.data().set_position(0);
            std::vector<std::uint8_t> buffer(1 << 16);
            for (std::uint64_t left = offset_; left > 0;) {
                const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, buffer.size()));
                const std::uint32_t got = source.data().read(buffer.data(), n);
                if (got == 0) throw tool_error{name_ + ": the self-extractor's stub ends early"};
                buffered.write(buffer.data(), got);
                left -= got;
            }
        }
        fv::writer w(buffered, encrypting ? passphrase_ : std::string(), s.chunk_size);
        builder.write(w, options);
        buffered.flush();
        written = buffered.position();
        problems.tell(meter);
        meter.complete();
        // The old archive is closed before the new one takes its name.
        source.data().close();
        staged.commit();
    } catch (const io::exception& e) {
        problems.tell(meter);
        meter.finish();
        throw tool_error{staged.with_final_name(e.what())};
    } catch (...) {
        meter.finish();
        throw;
    }
    if (offset_ > 0) io::allow_execution(output);
    return written;
}

}  // namespace velk
