// velk list / velk test: walk an archive's elements without writing a file.
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

#include "any/string.h"
#include "format/exception.h"
#include "format/velk/archive.h"
#include "format/velk/client.h"
#include "format/velk/element.h"
#include "format/velk/reader_plumbing.h"
#include "io/item.h"
#include "io/path.h"
#include "progress.h"
#include "reading.h"
#include "stream/array_stream.h"
#include "stream/binary_input.h"
#include "stream/counting_output.h"
#include "tool.h"

namespace velk {

namespace fs = std::filesystem;
namespace fv = format::velk;

namespace {

constexpr option_spec read_options[] = {
    {"help", 'h', false},
    {"quiet", 'q', false},
    {"verbose", 'v', false},
    {"passphrase-file", 0, true},
    {"passphrase-fd", 0, true},
};

const char* list_help =
    "usage: velk list [options] ARCHIVE\n"
    "\n"
    "Lists the folders and files of an archive or a self-extractor: time,\n"
    "size, method, whether encrypted, and name.\n"
    "\n"
    "      --passphrase-file=FILE   passphrase for an archive with encrypted names\n"
    "      --passphrase-fd=N        read it from descriptor N\n"
    "  -q, --quiet           names only\n"
    "  -h, --help            this text\n";

const char* test_help =
    "usage: velk test [options] ARCHIVE\n"
    "\n"
    "Decodes everything in an archive or a self-extractor and checks every\n"
    "CRC, without writing a file.\n"
    "\n"
    "      --passphrase-file=FILE   the first line of FILE is the passphrase\n"
    "      --passphrase-fd=N        read the passphrase from descriptor N\n"
    "  -q, --quiet           no progress, no summary\n"
    "  -v, --verbose         name every file tested\n"
    "  -h, --help            this text\n";

struct item {
    bool directory = false;
    std::uint64_t parent = 0;
    bool named = false;
    std::string path;  // UTF-8, below the archive's top
    std::uint64_t modified = fv::default_time;
    std::uint64_t size = 0;
    std::uint64_t resource_size = 0;
    std::string method;
    bool encrypted = false;
};

std::string method_name(const fv::algorithm_list& list) {
    std::string compressor = "stored";
    std::string filters;
    for (const auto& a : list.entries) {
        if (a.role == fv::role::compressor) {
            if (a.type == fv::compressor::kolvane) compressor = "context";
            else if (a.type == fv::compressor::pelamir) compressor = "sort";
            else if (a.type == fv::compressor::scrambled) compressor = "scrambled";
            else compressor = "type" + std::to_string(a.type);
        } else if (a.role == fv::role::filter) {
            filters += a.type == fv::filter::x86 ? "+x86" : a.type == fv::filter::ppc ? "+ppc" : "+filter";
        }
    }
    return compressor + filters;
}

std::string time_text(std::uint64_t filetime) {
    std::time_t t = static_cast<std::time_t>((static_cast<std::int64_t>(filetime) - 116444736000000000ll) / 10000000);
    std::tm local{};
    if (std::tm* p = std::localtime(&t)) local = *p;
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string utf8(const any::string& s) {
    std::u8string u = fs::path(s.wide()).u8string();
    return std::string(u.begin(), u.end());
}

// The element walk shared by list and test.
class walker {
public:
    walker(reader_session& session, bool decode, progress_meter* meter, bool verbose)
        : session_(session), decode_(decode), meter_(meter), verbose_(verbose) {}

    void run() {
        fv::archive& reader = session_.reader();
        stream::input& source = reader.archive_stream();
        bool head_cipher = reader.head().header.algorithms.has_cipher();
        stream::binary_input bits(&source);
        fv::element_header h;
        while (true) {
            check_interruption();
            h.read(bits, true);
            switch (h.kind) {
            case fv::kind::end:
                bits.align();
                return;
            case fv::kind::file:
            case fv::kind::directory: {
                bits.align();
                if (h.active) {
                    // A folder may come again (to get its time back after its
                    // files): it keeps its name and place in the listing.
                    auto [at, fresh] = items_.try_emplace(h.id());
                    item& it = at->second;
                    if (fresh || it.directory != (h.kind == fv::kind::directory)) {
                        it = item{};
                        it.directory = h.kind == fv::kind::directory;
                        it.parent = h.parent();
                        it.encrypted = head_cipher;
                    }
                }
                if (h.has(fv::attribute::catalog))
                    refs_.emplace(std::make_pair(h.catalog(), h.index()), h.id());
                break;
            }
            case fv::kind::fork: {
                fv::fork_element f(h);
                f.read(bits, true);
                if (h.active) forks_[h.block()].push_back(f);
                break;
            }
            case fv::kind::catalog: {
                fv::catalog_element c(h);
                c.read(bits, true);
                if (h.active) read_catalog(c);
                break;
            }
            case fv::kind::block:
                bits.align();
                block(h, source, bits, head_cipher);
                break;
            case fv::kind::clue: {
                fv::clue_element c(h);
                c.read(bits, true);
                break;
            }
            case fv::kind::head: {
                fv::head_element e(h);
                e.read(bits, true);
                break;
            }
            case fv::kind::receipt: {
                fv::receipt_element r(h);
                r.read(bits, true);
                break;
            }
            case fv::kind::marker:
            case fv::kind::plain_item:
                bits.align();
                break;
            default:
                if (static_cast<std::int32_t>(h.kind) >= 0) {
                    bits.align();
                    fv::skip_element_data(bits);
                }
                break;
            }
        }
    }

    std::vector<std::uint64_t> order;  // items in the order their names arrived
    std::map<std::uint64_t, item> items_;
    std::uint64_t bytes_tested = 0;

private:
    void read_catalog(const fv::catalog_element& c) {
        stream::array_input memory(c.data.data(), c.data.size(), 0);
        stream::binary_input bits(&memory);
        for (std::uint64_t i = 0; memory.position() < memory.size(); ++i) {
            fv::item_properties props;
            props.read(bits, true);
            auto ref = refs_.find({c.header.id(), i});
            if (ref == refs_.end()) continue;
            auto found = items_.find(ref->second);
            if (found == items_.end()) continue;
            item& it = found->second;
            if (it.named) continue;  // folders come again to get their times back
            it.named = true;
            std::string name = utf8(props.name);
            std::string parent;
            if (it.parent != 0) {
                auto p = items_.find(it.parent);
                if (p != items_.end()) parent = p->second.path + "/";
            }
            it.path = parent + name;
            if (props.has(fv::property::modified)) it.modified = props.modified;
            order.push_back(ref->second);
        }
    }

    void block(const fv::element_header& h, stream::input& source, stream::binary_input& bits, bool head_cipher) {
        std::vector<fv::fork_element> forks;
        if (h.active) {
            auto found = forks_.find(h.id());
            if (found != forks_.end()) forks = found->second;
        }
        std::uint64_t expected = 0;
        std::string method = method_name(h.algorithms);
        bool encrypted = head_cipher || h.algorithms.has_cipher();
        for (const fv::fork_element& f : forks) {
            expected += f.header.size();
            auto it = items_.find(f.header.parent());
            if (it == items_.end()) continue;
            if (f.fork_type == fv::fork_type::resource) it->second.resource_size += f.header.size();
            else it->second.size += f.header.size();
            it->second.method = method;
            it->second.encrypted = encrypted;
        }
        if (!decode_) {
            fv::skip_element_data(bits);
            return;
        }
        if (verbose_ && meter_) {
            for (const fv::fork_element& f : forks) {
                auto it = items_.find(f.header.parent());
                if (it != items_.end()) meter_->note("testing " + it->second.path);
            }
        }
        std::string passphrase = session_.passphrase_for(h.algorithms.has_cipher());
        stream::counting_output sink;
        std::uint64_t got = session_.decode(h.algorithms, passphrase, source, sink);
        if (h.active && got != expected) throw tool_error{"a block decodes to the wrong size", damaged};
        bytes_tested += got;
    }

    reader_session& session_;
    bool decode_;
    progress_meter* meter_;
    bool verbose_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> refs_;
    std::map<std::uint64_t, std::vector<fv::fork_element>> forks_;
};

}  // namespace

int list_command(const std::vector<std::string>& words) {
    arguments args(words, read_options);
    if (args.has("help")) {
        std::fputs(list_help, stdout);
        return success;
    }
    if (args.operands().size() != 1) throw usage_error{"list needs one archive"};
    bool quiet = args.has("quiet");
    passphrase_source passphrases(args);
    reader_session session(args.operands()[0], passphrases, nullptr);
    walker w(session, false, nullptr, false);
    session.run([&] { w.run(); });

    std::uint64_t files = 0, folders = 0, bytes = 0;
    if (!quiet) std::printf("%-19s  %12s  %-12s %-3s  %s\n", "Modified", "Size", "Method", "Enc", "Name");
    for (std::uint64_t id : w.order) {
        const item& it = w.items_.at(id);
        if (it.directory) ++folders;
        else ++files, bytes += it.size + it.resource_size;
        if (quiet) {
            std::printf("%s%s\n", it.path.c_str(), it.directory ? "/" : "");
            continue;
        }
        std::string size = it.directory ? "<dir>" : std::to_string(it.size);
        std::printf("%-19s  %12s  %-12s %-3s  %s%s\n", time_text(it.modified).c_str(), size.c_str(),
                    it.directory ? "" : it.method.c_str(), it.encrypted ? "yes" : "", it.path.c_str(),
                    it.directory ? "/" : "");
        if (it.resource_size)
            std::printf("%-19s  %12s  %-12s %-3s  %s (resource fork)\n", "", std::to_string(it.resource_size).c_str(),
                        it.method.c_str(), it.encrypted ? "yes" : "", it.path.c_str());
    }
    if (!quiet)
        std::printf("%llu files, %llu folders, %s\n", static_cast<unsigned long long>(files),
                    static_cast<unsigned long long>(folders), size_text(bytes).c_str());
    return success;
}

int test_command(const std::vector<std::string>& words) {
    arguments args(words, read_options);
    if (args.has("help")) {
        std::fputs(test_help, stdout);
        return success;
    }
    if (args.operands().size() != 1) throw usage_error{"test needs one archive"};
    when_interrupted(args.operands()[0] + " was not tested to its end");
    bool quiet = args.has("quiet");
    passphrase_source passphrases(args);
    std::error_code ec;
    std::uint64_t archive_size = fs::file_size(args.operands()[0], ec);
    progress_meter meter(quiet, archive_size);
    reader_session session(args.operands()[0], passphrases, &meter);
    walker w(session, true, &meter, args.has("verbose"));
    session.run([&] { w.run(); });
    meter.finish();
    if (!quiet) {
        std::uint64_t files = 0;
        for (const auto& [id, it] : w.items_) files += it.directory ? 0 : 1;
        say(args.operands()[0] + ": everything is OK (" + std::to_string(files) + " files, " +
            size_text(w.bytes_tested) + ")");
    }
    return success;
}

}  // namespace velk
