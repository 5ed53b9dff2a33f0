/*
 * Builds the seed inputs for each target name that seeds() knows, laid out the way that target
 * cuts up its bytes. Archive seeds come about in two ways: built() fills an archive_builder, while
 * other seeds drive the writer element by element; both pass through written(), which turns the
 * output into a string. elements() is derived from archives(), so a change to an archive seed
 * changes the inputs of two targets. Seeds for the decoders are bare compressed streams behind
 * seed_pattern. Seeds made through attempt() may drop out, while an un::exception from the others
 * leaves seeds() and reaches its caller.
 */
#include "seeds.h"

#include <cstdint>
#include <functional>

#include "algorithm/kolvane/compressor.h"
#include "decoding.h"
#include "algorithm/pelamir/compressor.h"
#include "format/velk/writer/archive_builder.h"
#include "format/velk/writer/property_block.h"
#include "format/velk/writer/writer.h"
#include "stream/vector_output.h"
#include "un/exception.h"

namespace velmora::fuzz {

namespace {

using namespace format::velk;
using bytes = std::vector<std::uint8_t>;

// Copies by iterator range, so zero bytes inside the data survive.
std::string as_string(const bytes& b) { return std::string(b.begin(), b.end()); }

// Every archive gets the seeds' passphrase, whether or not its codecs include a cipher, and the
// extraction client answers with the same one.
std::string written(const std::function<void(writer&)>& body, std::uint32_t chunk_size = default_chunk_size) {
    // Declared outside the braces because the output refers to it: writer and output are both gone
    // before the bytes are copied into the result.
    bytes out;
    {
        stream::vector_output target(out);
        writer w(target, std::string(seed_passphrase), chunk_size);
        body(w);
    }
    return as_string(out);
}

// These 63 bytes are the measure for the limits and repeat counts chosen further down; a change in
// length shifts which of them are exceeded.
const std::string text = "a small text, a small text with some repeats: abcabcabc abcabc\n";

// Machine code with calls and branches the filters change.
std::string code_bytes() {
    std::string c;
    // The byte after the call opcode is i * 16 cut to a char, so it wraps: i = 15 gives 0xF0 and i
    // = 16 gives 0x00 again.
    for (int i = 0; i < 24; ++i) {
        c += "\x55\xE8";
        c += static_cast<char>(i * 16);
        c += std::string("\x00\x00\x00\x48\x89\xE5", 6);
        c += "\x48\x00\x01";  // PowerPC bl with a small displacement
        c += static_cast<char>(i * 4 + 1);
    }
    return c;
}

// A folder with a file, an empty file and a file with a resource fork.
std::string built(const archive_builder::options& settings, std::uint32_t chunk_size = default_chunk_size) {
    archive_builder b;
    // The returned ids serve as parents of later items, so a folder must be added before anything
    // it holds. Items that lie in no added folder pass 0.
    std::uint64_t folder = b.add_directory(0, property_block().name("folder").modified(0x01D0000000000000ULL));
    std::uint64_t inner = b.add_directory(folder, property_block().name("inner"));
    auto add = [&](std::uint64_t parent, const char* name, std::string data, const char* resource = nullptr) {
        std::uint64_t id = b.add_file(parent, property_block().name(name).attributes(0x20).permissions(0644));
        // The callback holds its own copy of the contents, because the parameter is gone when add
        // returns while the builder is written only at the end of built().
        b.add_fork(id, fork_type::data, data.size(), [data](stream::output& o) { o.write(data); }, name);
        // Without a resource the file has its data fork alone; of the four files here just the
        // last one gets both.
        if (resource != nullptr) {
            std::string r = resource;
            b.add_fork(id, fork_type::resource, r.size(), [r](stream::output& o) { o.write(r); }, name);
        }
    };
    add(folder, "text.txt", text);
    add(inner, "code.bin", code_bytes());
    // An empty string still goes through add_fork, giving a data fork of size 0 rather than a file
    // without forks.
    add(0, "empty", "");
    add(0, "caf\xC3\xA9", "forked", "resource");
    return written([&](writer& w) { b.write(w, settings); }, chunk_size);
}

// Adds what `make` gives; a seed the writer cannot make yet is left out.
void attempt(std::vector<std::string>& out, const std::function<std::string()>& make) {
    // make() runs before push_back, so a throw leaves the list as it was. Only un::exception is
    // swallowed; any other type passes on.
    try {
        out.push_back(make());
    } catch (const un::exception&) {
    }
}

std::vector<std::string> archives() {
    std::vector<std::string> out;
    const codec_list chains[] = {
        {},
        {codec::crc32()},
        {codec::crc32(), codec::kolvane(16, 4)},
        {codec::crc32(), codec::pelamir(10)},
        {codec::x86(), codec::kolvane(16, 2)},
        {codec::ppc(), codec::pelamir(10), codec::crc32()},
        {codec::crc32(), codec::rc4(5)},
        {codec::crc32(), codec::x86(), codec::ppc(), codec::kolvane(16, 6), codec::rc4(16)},
        {codec::scrambled()},
    };
    // One archive per chain, all with the same contents, so that these seeds differ in their block
    // codecs. The empty chain stores blocks with no codec at all.
    for (const codec_list& chain : chains) {
        archive_builder::options o;
        o.block_codecs = chain;
        attempt(out, [&] { return built(o); });
    }
    {
        // Here the codecs sit on the head and the catalog instead of the blocks, and the writer's
        // chunk size is 16.
        archive_builder::options o;
        o.head_codecs = {codec::rc4(5)};
        o.catalog_codecs = {codec::scrambled(), codec::crc32()};
        o.solid = false;
        attempt(out, [&] { return built(o, 16); });
    }
    {
        archive_builder::options o;
        o.block_codecs = {codec::crc32()};
        // Smaller than text.txt alone, which has 63 bytes.
        o.block_limit = 32;
        o.restore_folder_times = false;
        out.push_back(built(o, 7));
    }
    {
        // One file of a few inner blocks: its block has a map.
        archive_builder b;
        std::string data;
        // The number behind each copy keeps the repeats from being identical. The sum is 60 * 63
        // bytes of text and 110 digits, 3890 bytes, against 2^10 = 1024 for the extent given
        // below.
        for (int i = 0; i < 60; ++i) data += text + std::to_string(i);
        std::uint64_t id = b.add_file(0, property_block().name("mapped.txt"));
        b.add_fork(id, fork_type::data, data.size(), [data](stream::output& o) { o.write(data); }, "mapped.txt");
        archive_builder::options o;
        o.block_codecs = {codec::crc32(), codec::pelamir(10)};
        out.push_back(written([&](writer& w) { b.write(w, o); }));
    }
    // Default options with a chunk size of 1, the smallest used here.
    out.push_back(built({}, 1));
    // The shortest archive of the set: a head and an end with no items between them.
    out.push_back(written([](writer& w) {
        w.preamble();
        w.head(element_plan(kind::head));
        w.end();
    }));
    // Every element kind by hand, inactive ones, unknown and negative kinds,
    // a text-encoding preamble.
    out.push_back(written([](writer& w) {
        w.preamble("base64");
        w.head(element_plan(kind::head), 3);
        // Elements name their properties by catalog id and index, here catalog 9, which is written
        // only after them.
        w.element(element_plan(kind::directory).with(attribute::id, 1).with(attribute::catalog, 9));
        w.element(element_plan(kind::file).with(attribute::id, 2).with(attribute::parent, 1)
                      .with(attribute::catalog, 9).with(attribute::index, 1));
        w.element(element_plan(kind::file).with(attribute::id, 3).with(attribute::catalog, 9)
                      .with(attribute::index, 2).inactive());
        // The order of these blocks matters: counted from 0, "f" stands at 1 and "g" at 2, the
        // indexes the two file elements carry.
        w.catalog(element_plan(kind::catalog).with(attribute::id, 9),
                  catalog_bytes({property_block().name("d").folder_finder_info({}),
                                 property_block().name("f").file_finder_info({}).flag7(1).second_time(5)
                                     .text9("nine").components({"x", "y"}).text11("eleven")
                                     .unknown(40, "skip me"),
                                 property_block().name("g")}));
        w.fork(element_plan(kind::fork).with(attribute::parent, 2).with(attribute::block, 4), fork_type::data);
        // Both forks point at block 4, written further down with "hello". Offset 3 and size 2
        // select "lo", which ends exactly at the end of the block.
        w.fork(element_plan(kind::fork).with(attribute::parent, 2).with(attribute::block, 4)
                   .with(attribute::offset, 3).with(attribute::size, 2), fork_type::resource);
        w.clue(element_plan(kind::clue), 5);
        w.element(element_plan(kind::marker));
        w.element(element_plan(kind::plain_item).with(attribute::id, 7));
        w.receipt(element_plan(kind::receipt), "received");
        // Read as a signed 32-bit number this kind is -16. The element target skips no data after
        // such a kind, and none is written here.
        w.element(element_plan(0xFFFFFFF0u));
        w.begin_data(element_plan(kind::block).with(attribute::id, 4).coded({codec::crc32()})).write("hello");
        w.end_data();
        // A positive kind beyond the known ones does carry data, which a reader has to skip to
        // find the next element.
        w.begin_data(element_plan(kind::last_known + 5).coded({codec::crc32()})).write("unknown");
        w.end_data();
        w.element(element_plan(kind::marker).inactive());
        w.end();
    }));
    // Sizes that the data does not back: the buffers grow with what arrives.
    out.push_back(written([](writer& w) {
        w.preamble();
        w.head(element_plan(kind::head));
        // Announces 4294967295 bytes and delivers the five of "short".
        w.receipt(element_plan(kind::receipt).with(attribute::size, 0xFFFFFFFFu), "short");
        w.end();
    }));
    out.push_back(written([](writer& w) {
        w.preamble();
        w.head(element_plan(kind::head));
        // The shift needs the 64-bit type, since 1 << 40 does not fit a 32-bit int.
        w.catalog(element_plan(kind::catalog).with(attribute::id, 1).with(attribute::size, std::uint64_t{1} << 40),
                  catalog_bytes({property_block().name("n")}));
        w.clue(element_plan(kind::clue).with(attribute::size, 0xFFFFFFF0u), 3);
        w.end();
    }));
    return out;
}

std::string kolvane_stream(const std::string& data, unsigned level, unsigned extent) {
    bytes out;
    stream::vector_output target(out);
    ::algorithm::kolvane::compressor packer(&target, level, extent);
    packer.write(data.data(), static_cast<std::uint32_t>(data.size()));
    // finish() has to come before the copy, or the end of the stream could be absent from the
    // result.
    packer.finish();
    return as_string(out);
}

std::string pelamir_stream(const std::string& data, unsigned extent) {
    bytes out;
    stream::vector_output target(out);
    ::algorithm::pelamir::compressor packer(&target, extent);
    packer.write(data.data(), static_cast<std::uint32_t>(data.size()));
    packer.finish();
    return as_string(out);
}

std::string repeated(const std::string& s, int times) {
    std::string r;
    for (int i = 0; i < times; ++i) r += s;
    return r;
}

// Element streams without their preamble; property blocks.
std::vector<std::string> elements() {
    std::vector<std::string> out;
    // The element target expects an element header at its very first bit, so the leading 8 bytes
    // go. substr throws std::out_of_range for an archive shorter than that.
    for (const std::string& a : archives()) out.push_back(a.substr(8));
    // A bare property block suits the second reader of the element target, which starts directly
    // on such blocks.
    out.push_back(as_string(catalog_bytes({property_block().name("n").modified(1).attributes(0x10)
                                               .permissions(0755, 1000, 100).components({"a", "b"})})));
    return out;
}

}  // namespace

std::vector<std::string> seeds(std::string_view target) {
    if (target == "extract") return archives();
    if (target == "element") return elements();
    // decode_alone takes the first four bytes as the read pattern, hence seed_pattern ahead of
    // each stream.
    if (target == "kolvane") {
        std::vector<std::string> out;
        attempt(out, [] { return seed_pattern + kolvane_stream("", 2, 16); });
        attempt(out, [] { return seed_pattern + kolvane_stream(text, 4, 16); });
        attempt(out, [] { return seed_pattern + kolvane_stream(repeated(text, 20), 16, 16); });
        attempt(out, [] { return seed_pattern + kolvane_stream(code_bytes(), 2, 17); });
        return out;
    }
    if (target == "pelamir") {
        std::vector<std::string> out;
        attempt(out, [] { return seed_pattern + pelamir_stream("", 10); });
        attempt(out, [] { return seed_pattern + pelamir_stream(text, 10); });
        // 40 * 63 = 2520 bytes, more than the 1024 of extent 10, so the data does not fit one
        // block.
        attempt(out, [] { return seed_pattern + pelamir_stream(repeated(text, 40), 10); });
        attempt(out, [] { return seed_pattern + pelamir_stream(code_bytes(), 11); });
        // A block longer than 2^extent.
        out.push_back(seed_pattern + std::string("\x0A\x77\x00\x00\x08\x00\x00\x00\x00\x00\x01", 11));
        return out;
    }
    // Bit 0 of the leading settings byte picks the filter: 0 takes the PowerPC converter, 1 the
    // x86 one.
    if (target == "branch")
        return {std::string(1, '\0') + seed_pattern + code_bytes(), "\x01" + seed_pattern + code_bytes(),
                "\x01" + text};
    // Besides valid text of one to four bytes per character there are an encoded surrogate (ED A0
    // 80), an overlong zero (C0 80) and a real zero byte, which needs the explicit length to stay
    // in the string.
    if (target == "utf8")
        return {"plain", "caf\xC3\xA9", "\xE2\x82\xAC and \xED\xA0\x80", "\xC0\x80", "\xF0\x9F\x98\x80",
                std::string("a\0b", 3)};
    // The round trips take a settings byte and then the data.
    if (target == "kolvane_round_trip" || target == "pelamir_round_trip" || target == "cipher_round_trip")
        return {std::string(1, '\0') + text, "\x35" + repeated(text, 10), "\xFF" + code_bytes()};
    if (target == "writer_round_trip") {
        // Settings, chains, then items: control byte, parent, name letters,
        // time, and for files the mode, an own chain and the contents.
        auto b = [](std::initializer_list<int> v) {
            // The list holds ints because values such as 0x87 would be a narrowing error in a
            // braced list of signed chars.
            std::string r;
            for (int x : v) r += static_cast<char>(x);
            return r;
        };
        // The byte just ahead of a short content equals its length: 0x05 before "hello", 0x03
        // before "abc".
        return {b({0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x24, 0x00, 0x05}) + "hello",
                b({0x09, 0x02, 0x03, 0x00, 0x07, 0x00, 0x02, 0x28, 0x01, 0x00, 0x01, 0x01, 0x00, 0x78, 0x00, 0x03}) +
                    "abc",
                b({0x87, 0x04, 0x08, 0x06, 0x50, 0x00, 0x00, 0x00, 0x03, 0x02, 0x00, 0x03}) + "abc" +
                    b({0x18, 0x00, 0x00, 0x00, 0x00, 0x40}) + code_bytes(),
                b({0x11, 0x04, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x80}) +
                    text};
    }
    return {};
}

}  // namespace velmora::fuzz
