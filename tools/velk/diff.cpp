// velk diff: compares an archive with a folder, entry by entry: what is
// missing on either side, and for what both hold the kind, size, contents,
// modification time and permission bits. One line per difference on
// standard output; exit 1 when there is any.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "any/utf8_coder.h"
#include "any/visible.h"
#include "format/velk/archive.h"
#include "format/velk/constants.h"
#include "format/velk/walk.h"
#include "io/calendar.h"
#include "io/exception.h"
#include "io/file_system.h"
#include "io/item.h"
#include "io/metadata.h"
#include "io/path.h"
#include "progress.h"
#include "archive_source.h"
#include "reading.h"
#include "stream/counting_output.h"
#include "stream/output.h"
#include "threads.h"
#include "tool.h"

namespace velk {

namespace fv = format::velk;

namespace {

// Walks the archive once with its contents decoded, then lists the folder on disk, so differences
// come out in two passes. The comparison object receives the walk's events: it checks kinds, facts
// and sizes when a block begins, and only the forks that pass are read against the disk through a
// comparing_output. On the way it records the stored paths in sets; look_for_more needs these
// complete and so must run after the walk. The number of differences decides the summary and the
// exit code.
constexpr option_rule diff_options[] = {
    {"help", 'h', false},         {"quiet", 'q', false},     {"passphrase-file", 0, true},
    {"passphrase-fd", 0, true},   {"threads", 'j', true},
};

const char* diff_help =
    "usage: velk diff [options] ARCHIVE [DIR]\n"
    "\n"
    "Compares an archive or a self-extractor with the folder DIR (default: the\n"
    "current one), where extraction would write it: entries missing on either\n"
    "side, and for the others the kind, the size, the contents, the\n"
    "modification time and the permission bits. Each difference is a line on\n"
    "standard output, \"velk: PATH: what differs\". Exits with 0 when nothing\n"
    "differs, 1 when something does, and as the other commands do when the\n"
    "archive cannot be read (3 for a damaged one).\n"
    "\n"
    "      --passphrase-file=FILE   the first line of FILE is the passphrase\n"
    "      --passphrase-fd=N        read the passphrase from descriptor N\n"
    "  -j, --threads=N       decode on N threads\n"
    "  -q, --quiet           no progress, no summary\n"
    "  -h, --help            this text\n";

std::string utf8(const any::string& s) { return any::utf8_coder::to_utf8(s); }

// Shows whole seconds only, so two times less than a second apart can read the same although they
// were found to differ.
std::string time_text(io::file_time t) {
    const std::int64_t ticks = static_cast<std::int64_t>(t - io::unix_epoch);
    std::int64_t seconds = ticks / io::ticks_per_second;
    // Division truncates toward zero, so times before 1970 need one second less to be rounded
    // down. With -1 tick the quotient is 0 and the remainder -1; seconds becomes -1 and the text
    // reads 1969-12-31 23:59:59 UTC.
    if (ticks % io::ticks_per_second < 0) --seconds;
    const io::civil_time c = io::civil_from_seconds(seconds);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d UTC", static_cast<long long>(c.year), c.month,
                  c.day, c.hour, c.minute, c.second);
    return text;
}

// Keeps the twelve permission bits, set-id and sticky included, and drops the file type bits above
// them: 0100644 gives 0644.
std::string mode_text(std::uint32_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

// Compares the bytes written into it with a file's, as they come.
class comparing_output : public stream::output {
public:
    explicit comparing_output(const io::path& p) : file_(p) {
        file_.data().open();
        // A fixed buffer of 64 KiB bounds the memory, however many bytes one write brings.
        buffer_.resize(1 << 16);
    }
    ~comparing_output() override { file_.data().close(false); }

    using stream::output::write;
    void write(const void* bytes, std::uint32_t count) override {
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        // Each piece continues where the last read of the file stopped, so writes must come in
        // order. A write of 100,000 bytes is compared as 65,536 and then 34,464. After a mismatch
        // neither this loop nor a later write reads the disk again.
        while (count > 0 && same_) {
            const std::uint32_t n = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(buffer_.size()));
            const std::uint32_t got = file_.data().read(buffer_.data(), n);
            // A short read means the file ended early. It is tested first, so that bytes left in
            // the buffer from an earlier read are not compared.
            if (got != n || !std::equal(p, p + n, buffer_.data())) same_ = false;
            p += n;
            count -= n;
            position_ += n;
        }
        // Bytes skipped after a mismatch still count, so position() keeps telling how much was
        // written. If the first 65,536 of 100,000 bytes differ, the loop adds those and this line
        // the other 34,464.
        if (!same_) position_ += count;
    }
    void put(std::uint8_t byte) override { write(&byte, 1); }
    std::uint64_t position() override { return position_; }

    // Whether every byte matched and the file holds no more.
    bool same() {
        // The writes show only that the file begins with the stored bytes; trying for one more
        // finds a file that is longer. This read moves the file on, so ask once, after the last
        // write.
        std::uint8_t extra;
        return same_ && file_.data().read(&extra, 1) == 0;
    }

private:
    io::file file_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t position_ = 0;
    bool same_ = true;
};

// comparable_ and open_ serve the block being walked, while the sets and the count of differences
// grow until the end of the run.
class comparison : public fv::walk_events {
public:
    explicit comparison(io::path root) : root_(std::move(root)) {}

    void folder_named(const fv::entry& e) override {
        const std::u16string path = e.relative_path().wide();
        // The path is recorded before the disk is looked at, so a folder reported here as missing
        // or of another kind is not reported again by more(). A path named twice is compared once.
        if (!folders.insert(path).second) return;
        const io::path p = on_disk(path);
        const io::entry_kind kind = io::kind_of(p, true);
        if (kind == io::entry_kind::missing) return differs(path + u'/', "not on disk");
        if (kind != io::entry_kind::directory) return differs(path + u'/', "a folder in the archive, not on disk");
        compare_facts(path + u'/', e.properties, p);
    }

    void block_begun(const fv::block_info& b) override {
        // Forks of the previous block must not linger, since wants_data judges the new block by
        // whether this map is empty.
        comparable_.clear();
        for (const fv::fork_piece& piece : b.pieces) {
            const std::u16string path = piece.file->relative_path().wide();
            // Recorded before a check below can skip the piece; otherwise more() would call a
            // stored file whose size differs "not in the archive".
            const bool resource = piece.fork_type == fv::fork_type::resource;
            if (resource) resources.insert(path);
            else files.insert(path);
            // A resource fork is looked for as a separate file beside its owner: the fork of
            // a/icon is a/icon.rsrc on disk, and messages call it "a/icon (resource fork)".
            const io::path p = on_disk(resource ? path + u".rsrc" : path);
            const std::u16string shown = resource ? path + u" (resource fork)" : path;
            const io::entry_kind kind = io::kind_of(p, true);
            if (kind == io::entry_kind::missing) {
                differs(shown, "not on disk");
                continue;
            }
            if (kind != io::entry_kind::file) {
                differs(shown, "a file in the archive, not on disk");
                continue;
            }
            // Time and mode belong to the entry, so the resource piece does not compare them a
            // second time. This stands before the size test so that a file of another size still
            // has its facts compared.
            if (!resource) compare_facts(path, piece.file->properties, p);
            const std::uint64_t size = io::file_size(p);
            // Unequal sizes already prove unequal contents, so the fork stays out of comparable_
            // and its bytes are not compared.
            if (size != piece.size) {
                differs(shown, "size differs (" + std::to_string(piece.size) + " in the archive, " +
                                   std::to_string(size) + " on disk)");
                continue;
            }
            // A file and its resource fork share one entry, so the fork type has to be part of the
            // key.
            comparable_[{piece.file, piece.fork_type}] = p;
        }
    }

    // Relies on block_begun having filled the map for this same block: with no fork left to
    // compare, the contents are not asked for.
    bool wants_data(const fv::block_info&) override { return !comparable_.empty(); }

    stream::output& fork_begun(const fv::fork_piece& piece) override {
        auto it = comparable_.find({piece.file, piece.fork_type});
        // One comparable fork is enough to have the block decoded, so its other forks need
        // somewhere to go; sink_ takes them without touching the disk.
        if (it == comparable_.end()) return sink_;
        open_ = std::make_unique<comparing_output>(it->second);
        return *open_;
    }

    void fork_ended(const fv::fork_piece& piece) override {
        // Forks that went to sink_ have no comparing_output to judge and were reported in
        // block_begun.
        if (!comparable_.count({piece.file, piece.fork_type}) || !open_) return;
        if (!open_->same()) {
            const std::u16string path = piece.file->relative_path().wide();
            differs(piece.fork_type == fv::fork_type::resource ? path + u" (resource fork)" : path, "contents differ");
        }
        open_.reset();
    }

    // A fork cut short gets no verdict, since same() would take the part of the file not yet read
    // for a difference. The reset also closes the file.
    void block_failed(const fv::block_info&) noexcept override { open_.reset(); }

    // What lies on disk below the top and is not in the archive; a folder
    // that is not is named alone. The archive itself is passed over.
    void look_for_more(const io::path& archive) { more(u"", archive); }

    io::path on_disk(const std::u16string& path) const {
        io::path p = root_;
        // Cuts at each '/': for "a/b" it adds a, then b, and at becomes 4, past the size of 3,
        // which ends the loop. An empty path would still add one empty component, which is why
        // more() uses root_ itself for the top.
        for (std::size_t at = 0; at <= path.size();) {
            std::size_t slash = path.find(u'/', at);
            if (slash == std::u16string::npos) slash = path.size();
            p.components().push_back(any::string(path.substr(at, slash - at)));
            at = slash + 1;
        }
        return p;
    }

    std::uint64_t differences = 0;
    std::set<std::u16string> folders, files, resources;

private:
    void differs(const std::u16string& path, const std::string& why) {
        ++differences;
        std::printf("velk: %s: %s\n", any::visible(utf8(any::string(path))).c_str(), why.c_str());
    }

    void compare_facts(const std::u16string& shown, const fv::item_properties& stored, const io::path& p) {
        io::item_metadata facts;
        try {
            facts = io::read_metadata(p);
        } catch (const io::exception& e) {
            // Metadata that cannot be read counts as one difference and does not stop the
            // comparison.
            return differs(shown, std::string("cannot be examined: ") + e.what());
        }
        if (facts.modified != stored.modified)
            differs(shown, "modification time differs (" + time_text(stored.modified) + " in the archive, " +
                               time_text(facts.modified) + " on disk)");
        // Modes are compared only when the archive stored one and the disk supplies one, so a side
        // without permissions makes no difference.
        if (stored.has(fv::property::permissions) && facts.permissions_present &&
            (stored.permissions.mode & 07777) != (facts.permissions & 07777))
            differs(shown, "mode differs (" + mode_text(stored.permissions.mode) + " in the archive, " +
                               mode_text(facts.permissions) + " on disk)");
    }

    void more(const std::u16string& folder, const io::path& self) {
        const io::path here = folder.empty() ? root_ : on_disk(folder);
        std::vector<any::string> names = io::list_directory(here);
        // Sorted so that the order of the report does not depend on the order in which the folder
        // is listed.
        std::sort(names.begin(), names.end());
        for (const any::string& name : names) {
            check_interruption();
            const std::u16string path = folder.empty() ? name.wide() : folder + u'/' + name.wide();
            if (folders.count(path)) {
                // A stored folder that is something else on disk was already reported by
                // folder_named, so it is passed over here without a line.
                if (io::kind_of(on_disk(path), true) == io::entry_kind::directory) more(path, self);
                continue;
            }
            if (files.count(path)) continue;
            // A .rsrc file is known when the archive holds the resource fork of the name before
            // the suffix: a/icon.rsrc is passed over if resources holds a/icon, and reported
            // otherwise. The size test leaves out a path that is the suffix alone.
            const std::u16string suffix = u".rsrc";
            if (path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                resources.count(path.substr(0, path.size() - suffix.size())))
                continue;
            const io::path p = on_disk(path);
            // Compared as entries, not as text: p is built from the root and self comes from the
            // command line, so their spellings may differ.
            if (io::same_entry(p, self)) continue;
            const bool folder_here = io::kind_of(p, true) == io::entry_kind::directory;
            differs(folder_here ? path + u'/' : path, "not in the archive");
        }
    }

    io::path root_;
    std::map<std::pair<const fv::entry*, std::uint32_t>, io::path> comparable_;
    std::unique_ptr<comparing_output> open_;
    stream::counting_output sink_;
};

}  // namespace

int diff_command(const std::vector<std::string>& words) {
    arguments args(words, diff_options);
    if (args.has("help")) {
        std::fputs(diff_help, stdout);
        return success;
    }
    if (args.operands().empty() || args.operands().size() > 2) throw usage_error{"diff needs an archive and at most one folder"};
    if (args.has("passphrase-file") && args.has("passphrase-fd"))
        throw usage_error{"--passphrase-file and --passphrase-fd exclude each other"};
    const bool quiet = args.has("quiet");
    const std::string& archive = args.operands()[0];
    const std::string folder = args.operands().size() > 1 ? args.operands()[1] : ".";
    const io::path root = io::from_native(folder);
    // Checked before the archive is opened, so that a mistyped folder is one error instead of a
    // line for each stored entry.
    if (io::kind_of(root, true) != io::entry_kind::directory)
        throw tool_error{folder + ": not a folder"};
    when_interrupted(archive + " was not compared to its end");
    passphrase_source passphrases(args);
    comparison compare(root);
    {
        // This scope ends the reading: the session, the meter and the source are gone before the
        // folder on disk is listed.
        archive_source source(archive);
        progress_meter meter(quiet, source.size());
        reader_session session(source, decoding_for(args), passphrases, &meter);
        session.run([&] { session.reader().walk(compare, fv::block_data::decode); });
        meter.complete();
    }
    // Sends out the differences found by the walk before the listing starts to add its own.
    std::fflush(stdout);
    compare.look_for_more(io::from_native(archive));
    std::fflush(stdout);
    // Being quiet drops the summary only; the difference lines are printed regardless, and the
    // exit code is the same.
    if (!quiet) {
        if (compare.differences)
            say(archive + ": " + counted(compare.differences, "difference") + " from " + display(root));
        else
            say(archive + ": no differences from " + display(root));
    }
    return compare.differences ? failure : success;
}

}  // namespace velk
