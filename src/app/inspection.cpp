#include "app/inspection.h"

#include <set>

#include "any/utf8_coder.h"
#include "any/visible.h"
#include "app/extraction.h"
#include "format/velk/archive.h"
#include "format/velk/listing.h"
#include "io/calendar.h"
#include "io/metadata.h"
#include "stream/counting_output.h"

namespace velmora::self {

namespace fv = format::velk;

namespace {

std::string counted(std::uint64_t n, const std::string& singular) {
    return std::to_string(n) + " " + singular + (n == 1 ? "" : "s");
}

// As velk prints it ("97.7 KiB"), in whole numbers: no floating-point
// formatting rides along in the stub.
std::string size_text(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    std::uint64_t scale = 1024;
    int unit = 0;
    while (bytes / scale >= 1024 && unit < 3) {
        scale *= 1024;
        ++unit;
    }
    // Tenths, rounded to nearest (as %.1f does).
    const std::uint64_t tenths = (bytes / scale) * 10 + ((bytes % scale) * 10 * 2 + scale) / (2 * scale);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + units[unit];
}

// At least `width` digits.
std::string digits(std::int64_t n, std::size_t width) {
    std::string text = std::to_string(n);
    return text.size() >= width ? text : std::string(width - text.size(), '0') + text;
}

// In UTC: the C library's local time would bring its time zone reader,
// about 100 KB of a static stub.
std::string time_text(std::uint64_t filetime) {
    const std::int64_t ticks = static_cast<std::int64_t>(filetime - io::unix_epoch);
    std::int64_t seconds = ticks / io::ticks_per_second;
    if (ticks % io::ticks_per_second < 0) --seconds;  // rounded down before 1970 too
    const io::civil_time t = io::civil_from_seconds(seconds);
    return digits(t.year, 4) + "-" + digits(t.month, 2) + "-" + digits(t.day, 2) + " " + digits(t.hour, 2) + ":" +
           digits(t.minute, 2) + ":" + digits(t.second, 2);
}

// The columns of velk list's plain listing (its printf widths), without
// printf: the Windows C runtime's own would come with it.
std::string padded(std::string text, std::size_t width, bool left) {
    if (text.size() >= width) return text;
    return left ? text + std::string(width - text.size(), ' ') : std::string(width - text.size(), ' ') + text;
}

std::string row(const std::string& time, const std::string& size, const std::string& method, const char* encrypted,
                const std::string& name) {
    return padded(time, 19, true) + "  " + padded(size, 12, false) + "  " + padded(method, 12, true) + " " +
           padded(encrypted, 3, true) + "  " + name + "\n";
}

bool carries_check(const fv::algorithm_list& list) {
    for (const auto& a : list.entries)
        if (a.role == fv::role::digest) return true;
    return false;
}

// Decodes every block into nothing; the walk checks sizes and check values.
class checker : public fv::walk_events {
public:
    void block_begun(const fv::block_info& b) override {
        ++blocks;
        if (carries_check(*b.algorithms)) return;
        ++unchecked_blocks;
        for (const fv::fork_piece& piece : b.pieces) {
            unchecked_files.insert(piece.file);
            unchecked_bytes += piece.size;
        }
    }
    stream::output& fork_begun(const fv::fork_piece&) override { return sink_; }

    std::uint64_t blocks = 0, unchecked_blocks = 0, unchecked_bytes = 0;
    std::set<const fv::entry*> unchecked_files;

private:
    stream::counting_output sink_;
};

}  // namespace

std::string list_archive(extraction& run, bool quiet) {
    fv::listing collected(run.reader().head_algorithms().has_cipher());
    run.reader().walk(collected, fv::block_data::skip);
    std::string out = quiet ? "" : row("Modified (UTC)", "Size", "Method", "Enc", "Name");
    std::uint64_t files = 0, folders = 0, links = 0, bytes = 0;
    for (const fv::listed_entry& it : collected.entries()) {
        const std::string path = any::visible(any::utf8_coder::to_utf8(it.path)) + (it.directory ? "/" : "");
        if (it.link) {
            // As velk list shows them.
            ++links;
            if (quiet) {
                out += path + "\n";
                continue;
            }
            const std::string what = it.hard_target.empty()
                                         ? " -> " + any::visible(any::utf8_coder::to_utf8(it.link_target))
                                         : " (hard link to " + any::visible(any::utf8_coder::to_utf8(it.hard_target)) + ")";
            out += row(time_text(it.modified), "<link>", "", it.encrypted ? "yes" : "", path + what);
            continue;
        }
        if (it.directory) {
            ++folders;
        } else {
            ++files;
            bytes += it.size + it.resource_size;
        }
        if (quiet) {
            out += path + "\n";
            continue;
        }
        out += row(time_text(it.modified), it.directory ? "<dir>" : std::to_string(it.size),
                   it.directory ? "" : it.method, it.encrypted ? "yes" : "", path);
        if (it.resource_size)
            out += row("", std::to_string(it.resource_size), it.method, it.encrypted ? "yes" : "",
                       path + " (resource fork)");
    }
    if (!quiet)
        out += counted(files, "file") + ", " + counted(folders, "folder") +
               (links ? ", " + counted(links, "link") : std::string()) + ", " + size_text(bytes) + "\n";
    return out;
}

std::string check_archive(extraction& run, const std::string& name) {
    checker check;
    const fv::walk_totals totals = run.reader().walk(check, fv::block_data::decode);
    const std::string all = counted(totals.files, "file") + ", " + size_text(totals.bytes);
    if (check.unchecked_blocks == 0) return name + ": everything is OK (" + all + ")\n";
    if (check.unchecked_blocks == check.blocks)
        return name + ": decoded everything (" + all + "), but could check nothing: the archive holds no CRC\n";
    return name + ": decoded everything (" + all + "); " + counted(check.unchecked_files.size(), "file") + " (" +
           size_text(check.unchecked_bytes) + ") without a CRC could not be checked\n";
}

}  // namespace velmora::self
