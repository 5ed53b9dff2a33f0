// Writer round trip: a tree of folders and files that the fuzzer's bytes
// describe, written by the archive builder under settings and codecs they
// pick, extracts (sequentially and with random access) to exactly that tree.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "any/string.h"
#include "format/velk/archive.h"
#include "format/velk/client.h"
#include "format/velk/writer/archive_builder.h"
#include "format/velk/writer/writer.h"
#include "fuzz_support.h"
#include "io/item.h"
#include "io/path.h"
#include "seeds.h"
#include "stream/vector_output.h"
#include "un/exception.h"

namespace {

namespace fs = std::filesystem;
using namespace format::velk;
using velmora::fuzz::choices;
using velmora::fuzz::fail;

// The chains a block or a catalog can take, in stored order (the first
// entry sees the contents).
const codec_list chains[] = {
    {},
    {codec::crc32()},
    {codec::crc32(), codec::kolvane(16, 4)},
    {codec::crc32(), codec::pelamir(10)},
    {codec::crc32(), codec::x86(), codec::kolvane(16, 2)},
    {codec::ppc(), codec::pelamir(11), codec::crc32()},
    {codec::crc32(), codec::rc4(5)},
    {codec::x86(), codec::ppc(), codec::rc4(16), codec::crc32()},
    {codec::crc32(), codec::scrambled()},
    {codec::kolvane(17, 16), codec::rc4(3), codec::rc4(7)},
    {codec::crc32(), codec::pelamir(10), codec::scrambled(), codec::crc32()},
};
constexpr std::uint32_t chain_count = sizeof chains / sizeof *chains;

// Characters of one, two and three bytes in UTF-8. describe draws an index below a literal 10,
// which has to change along with the number of entries.
const char* const alphabet[] = {"a", "b", "z", "0", "-", "_", "\xC3\xA9", "\xE2\x82\xAC", "\xE4\xB8\xAD", "A"};

std::string contents(choices& in, unsigned how) {
    const std::uint32_t length = in.below(4096);
    switch (how) {
    case 0:
        return std::string(in.bytes(length));
    case 1:
        return std::string(length, static_cast<char>(in.byte()));
    case 2: {
        const std::string unit(in.bytes(1 + in.below(16)));
        // Whole units only: a length of 12 with a unit of 5 bytes gives 15. An empty unit would
        // never reach the length, hence the loop's test for it.
        std::string r;
        while (!unit.empty() && r.size() < length) r += unit;
        return r;
    }
    default: {
        // Calls and branches for the filters to change.
        std::string r;
        // Each round adds at least the opcode byte, so the loop ends even when no input is left;
        // the last round may overshoot the length.
        while (r.size() < length) {
            r += (in.flag() ? "\xE8" : "\x48");
            r += std::string(in.bytes(3 + in.below(6)));
        }
        return r;
    }
    }
}

// The builder with its settings, and beside them the tree that extraction must produce; describe
// fills both in step.
struct plan {
    archive_builder builder;
    archive_builder::options settings;
    std::uint32_t chunk_size = default_chunk_size;
    std::map<std::string, std::string> expected;  // relative path -> contents, "/" for folders
};

// The order of the draws is the input format: moving, adding or dropping one changes what the
// bytes after it mean in saved inputs.
void describe(choices& in, plan& p) {
    // For example, 0x95 gives a solid archive, a drawn catalog chain, a chunk size of 1 and a
    // block limit of 300.
    const std::uint8_t s = in.byte();
    p.settings.solid = (s & 1) != 0;
    if (s & 2) p.settings.head_codecs = {codec::rc4(1 + in.below(24))};
    if (s & 4) p.settings.catalog_codecs = chains[in.below(chain_count)];
    p.settings.restore_folder_times = (s & 8) != 0;
    const std::uint32_t chunk_sizes[] = {default_chunk_size, 1, 7, 300};
    p.chunk_size = chunk_sizes[(s >> 4) & 3];
    const std::uint64_t limits[] = {0, 16, 300, 4096};
    p.settings.block_limit = limits[s >> 6];
    p.settings.block_codecs = chains[in.below(chain_count)];

    std::vector<std::pair<std::uint64_t, std::string>> folders;  // id, relative path
    for (unsigned index = 0; !in.empty() && index < 64; ++index) {
        // Bit 0 makes a folder, bits 1 and 2 count the extra name characters, bits 3 and 4 pick
        // how contents are made, bit 5 adds a resource fork and bit 6 draws a chain for the file's
        // own forks.
        const std::uint8_t c = in.byte();
        // 0 is the top level, other values mean folders[at - 1]; a parent is thus a folder already
        // added, and no cycle can form.
        const std::uint32_t at = in.below(static_cast<std::uint32_t>(folders.size() + 1));
        const std::uint64_t parent = at == 0 ? 0 : folders[at - 1].first;
        const std::string base = at == 0 ? "" : folders[at - 1].second + "/";
        // "x" is not in the alphabet, so names stay distinct.
        std::string name = "i" + std::to_string(index) + "x";
        for (unsigned k = (c >> 1) & 3; k > 0; --k) name += alphabet[in.below(10)];
        property_block properties;
        properties.name(name).modified(0x01D0000000000000ULL + in.byte());
        if (c & 1) {
            folders.emplace_back(p.builder.add_directory(parent, properties), base + name);
            p.expected[base + name] = "/";
            continue;
        }
        // Owner read and write stay set whatever the byte, as the comparison has to read the file
        // back: 0x24 is octal 044 and gives 0644.
        const std::uint64_t file = p.builder.add_file(parent, properties.permissions(0600 | (in.byte() & 0177)));
        std::optional<codec_list> own;
        if (c & 0x40) own = chains[in.below(chain_count)];
        const std::string data = contents(in, (c >> 3) & 3);
        // The lambda holds its own copy, because data ends with this round of the loop and the
        // builder writes after describe has returned.
        p.builder.add_fork(file, fork_type::data, data.size(), [data](stream::output& o) { o.write(data); }, name,
                           own);
        p.expected[base + name] = data;
        if (c & 0x20) {
            const std::string resource = contents(in, 0);
            p.builder.add_fork(file, fork_type::resource, resource.size(),
                               [resource](stream::output& o) { o.write(resource); }, name, own);
            // The resource fork is expected as a file of its own; generated names hold no dot, so
            // the key cannot clash.
            p.expected[base + name + ".rsrc"] = resource;
        }
    }
}

io::path to_path(const fs::path& path) { return io::path(any::string::from_narrow(path.string()), true); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    choices in(data, size);
    plan p;
    describe(in, p);

    std::vector<std::uint8_t> stored;
    try {
        stream::vector_output out(stored);
        writer w(out, std::string(velmora::fuzz::seed_passphrase), p.chunk_size);
        p.builder.write(w, p.settings);
    } catch (const un::exception& e) {
        fail("the writer refused a well-formed tree: " + e.where() + ": " + e.what());
    }

    const fs::path& root = velmora::fuzz::scratch_folder();
    const fs::path archive = root / "round.velk";
    const fs::path destination = root / "tree";
    velmora::fuzz::write_file(archive, std::string(stored.begin(), stored.end()));
    for (bool sequential : {true, false}) {
        // Both passes share this folder; files left by the first would hide what the second fails
        // to extract.
        fs::remove_all(destination);
        fs::create_directories(destination);
        io::file source(to_path(archive));
        source.data().open();
        try {
            client reader(source);
            reader.reader().set_passphrase(std::string(velmora::fuzz::seed_passphrase));
            io::directory target(to_path(destination));
            reader.reader().extract(target, sequential);
        } catch (const un::exception& e) {
            fail("the reader refused what the writer wrote: " + e.where() + ": " + e.what());
        }
        source.data().close(false);
        // Missing, extra and altered entries all make the two differ.
        if (velmora::fuzz::snapshot(destination) != p.expected) fail("the extracted tree differs from the written one");
    }
    fs::remove_all(destination);
    return 0;
}
