// The block map element: written before a block-sorted block of several
// inner blocks, stepped over by the format's generic rules, used by this
// reader, and refused as damage when it disagrees with its block.
#include <gtest/gtest.h>

#include "algorithm/exception.h"
#include "fixtures.h"
#include "format/exception.h"
#include "format/velk/block_map.h"
#include "format/velk/detail/element.h"
#include "format/velk/detail/preamble.h"
#include "format/velk/detail/reader_plumbing.h"
#include "format/velk/writer/archive_builder.h"
#include "stream/bit_output.h"
#include "stream/number_coder.h"
#include "stream/array_stream.h"
#include "stream/binary_input.h"
#include "stream/vector_output.h"
#include "support/temp_dir.h"

namespace format::velk::test {
namespace {

// Small inner blocks let a 5000-byte text span several of them, which is what makes the writer put
// a map before the block.
const codec_list sorted_in_1k = {codec::crc32(), codec::pelamir(10)};

std::string text(std::size_t n, char salt) {
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i * 7 % 1000) + salt + "\n";
    // The loop stops at or past n; the cut, often inside a line, makes the size exact, as the
    // declared fork sizes need.
    s.resize(n);
    return s;
}

// A folder with two files in one block of about ten inner blocks.
std::string built_archive() {
    archive_builder b;
    const std::uint64_t dir = b.add_directory(0, named("d"));
    for (const char* name : {"a", "b"}) {
        const std::string contents = text(5000, name[0]);
        const std::uint64_t f = b.add_file(dir, named(name));
        // The contents are captured by value: the string of this iteration is gone by the time
        // b.write runs below.
        b.add_fork(f, fork_type::data, contents.size(), [contents](stream::output& out) { out.write(contents); });
    }
    archive_builder::options o;
    o.block_codecs = sorted_in_1k;
    return archive_bytes([&](writer& w) { b.write(w, o); });
}

const velmora::test::tree_map expected_tree = {{"d", "/"}, {"d/a", text(5000, 'a')}, {"d/b", text(5000, 'b')}};

// Errors are not caught here, so this suits only archives that must extract; the snapshot is taken
// before the temporary folder goes away.
velmora::test::tree_map extracted(const std::string& archive, unsigned threads) {
    velmora::test::temp_dir dir;
    extract(archive, dir.path() / "out", {}, {}, decoding_options{threads, nullptr, nullptr});
    return snapshot(dir.path() / "out");
}

// Reads the archive by the format's rules alone: every element through the
// generic reading (which steps over kinds it does not know), each block
// decoded without a map. Returns the kinds stepped over and the blocks'
// decoded bytes.
std::pair<std::vector<std::uint32_t>, std::vector<std::string>> plain_reading(const std::string& archive) {
    stream::array_input source(archive.data(), static_cast<std::uint32_t>(archive.size()));
    preamble p;
    p.read(source, true);
    // Headers are read through bits, block data straight from source. Both move over the same
    // bytes, so they have to agree on the position wherever one hands over to the other.
    stream::binary_input bits(&source);
    std::vector<std::uint32_t> skipped;
    std::vector<std::string> blocks;
    element_header header;
    // The first element is the head: it is read to get past it but never recorded. The continue
    // still runs the loop's step, which clears the flag.
    for (bool head = true;; head = false) {
        header.read(bits, true);
        std::unique_ptr<element> e = read_element(header, bits, {});
        if (head) continue;
        if (header.kind == kind::end) break;
        // A null element means a kind the generic reading does not know and has stepped over. A
        // block gives an element, so it does not land in this list, and the end element has
        // already left the loop.
        if (!e) skipped.push_back(header.kind);
        if (header.kind == kind::block) {
            std::vector<std::uint8_t> bytes;
            stream::vector_output out(bytes);
            // Decoding also carries source past the block's data, to where the next header starts.
            decode_element_data(header.algorithms, {}, std::string(), source, out);
            blocks.emplace_back(bytes.begin(), bytes.end());
        }
    }
    return {skipped, blocks};
}

TEST(block_map, written_for_a_block_of_several_inner_blocks_and_stepped_over_by_plain_readers) {
    const std::string archive = built_archive();
    const auto [skipped, blocks] = plain_reading(archive);
    // One map for two files: it belongs to the block, not to a file or a fork.
    EXPECT_EQ(skipped, std::vector<std::uint32_t>{kind::block_map});
    // The block holds the forks' bytes joined in the order they were added, a before b.
    EXPECT_EQ(blocks, std::vector<std::string>{text(5000, 'a') + text(5000, 'b')});
    for (const unsigned threads : {1u, 4u}) EXPECT_EQ(extracted(archive, threads), expected_tree) << threads;

    // A block of one inner block has no map.
    archive_builder b;
    const std::uint64_t f = b.add_file(0, named("small"));
    b.add_fork(f, fork_type::data, 3, [](stream::output& out) { out.write(std::string("abc")); });
    archive_builder::options o;
    o.block_codecs = sorted_in_1k;
    EXPECT_TRUE(plain_reading(archive_bytes([&](writer& w) { b.write(w, o); })).first.empty());
}

// One file of one block, with what `map` writes before the block.
std::string hand_made(const std::function<void(writer&, const writer::coded_data&)>& map,
                      const codec_list& codecs = sorted_in_1k) {
    const std::string contents = text(5000, 'x');
    return plain_archive([&](writer& w) {
        w.element(file_el(1, 0, 0));
        write_catalog(w, 1, {named("x")});
        fork_el(w, 1, 7, 0, contents.size());
        // The block is coded before anything of it is written, so that the callback can see its
        // true inner blocks and stored size. The same coded data is written afterwards, which
        // leaves the map as the one thing a case can falsify.
        const writer::coded_data data =
            w.code(codecs, reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size());
        map(w, data);
        w.coded(element_plan(kind::block).with(attribute::id, 7).coded(codecs), data);
    });
}

// Integers of the number code, aligned, then `extra` bytes.
std::vector<std::uint8_t> integers(const std::vector<std::uint64_t>& values, std::size_t extra = 0) {
    // The writers live in an inner scope, so the extra zero bytes are appended only after the last
    // bits have been aligned and flushed.
    std::vector<std::uint8_t> bytes;
    {
        stream::vector_output out(bytes);
        stream::bit_output bits_out(&out);
        for (std::uint64_t v : values) stream::bitcount_code.write_number(v, bits_out);
        bits_out.align();
        bits_out.flush();
    }
    bytes.insert(bytes.end(), extra, 0);
    return bytes;
}

// The body gets a valid checksum whatever it holds, so a case fails on the map's content and not
// on its CRC. Empty bytes still make an element, one without data.
void raw_map(writer& w, const std::vector<std::uint8_t>& bytes, bool with_block = true) {
    element_plan plan = element_plan(kind::block_map).coded({codec::crc32()});
    if (with_block) plan.with(attribute::block, 7);
    stream::output& body = w.begin_data(plan);
    if (!bytes.empty()) body.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    w.end_data();
}

TEST(block_map, one_that_disagrees_is_refused_as_damage) {
    using ::algorithm::pelamir::block_map;
    // Returns a callback that writes the block's true map with one change. The edit is captured by
    // value because the parameter ends with this call, and it works on a copy, as the coded data
    // is const.
    auto edited = [](std::function<void(block_map&)> edit) {
        return [edit](writer& w, const writer::coded_data& data) {
            block_map m = data.inner;
            edit(m);
            w.block_map(7, m);
        };
    };
    // Three places refuse a map: its own reading when the bytes are malformed, the walk over the
    // elements when it does not fit the block it precedes, and the decoder when only the decoded
    // data can show the mismatch.
    const std::string refused_map = "format::velk::block_map";
    const std::string decoder = "algorithm::pelamir::decompressor";
    const std::string walk = "format::velk::archive";
    struct damage {
        const char* name;
        std::string archive;
        std::string where;
        std::string what;
    };
    const std::vector<damage> cases = {
        {"an inner block one byte longer", hand_made(edited([](block_map& m) { ++m[2].stored; })), decoder,
         "damaged data: a block's coded bytes are not the ones its map gives"},
        {"a length one short", hand_made(edited([](block_map& m) { --m[0].length; })), decoder,
         "damaged data: a block's length is not the one its map gives"},
        {"an inner block left out", hand_made(edited([](block_map& m) { m.pop_back(); })), decoder,
         "damaged data: the stream holds more blocks than its map"},
        {"a map on a stored block", hand_made([](writer& w, const writer::coded_data&) {
             // The block has only a checksum, so the entries' numbers play no part: the codec list
             // alone rules the map out.
             w.block_map(7, {{10, 10}, {10, 10}});
         }, {codec::crc32()}), walk, "damaged block map: its block is not block-sorted"},
        {"no block named", hand_made([](writer& w, const writer::coded_data&) { raw_map(w, integers({1, 10, 10}), false); }), walk,
         "damaged block map: it names no block"},
        {"no entries", hand_made([](writer& w, const writer::coded_data&) { raw_map(w, {}); }), refused_map,
         "damaged block map: it lists 0 blocks"},
        {"cut short", hand_made([](writer& w, const writer::coded_data&) { raw_map(w, integers({3, 10, 10})); }),
         refused_map, "damaged block map: it is cut short"},
        {"bytes after its end", hand_made([](writer& w, const writer::coded_data& data) {
             // A count of 1 and one complete entry, coded size then decoded length, so the single
             // zero byte behind them is what gets refused.
             raw_map(w, integers({1, data.stored.size(), 5000}, 1));
         }), refused_map, "damaged block map: bytes after its end"},
    };
    for (const damage& d : cases) {
        SCOPED_TRACE(d.name);
        // The same error must come out whether the inner blocks are decoded on one thread or on
        // several.
        for (const unsigned threads : {1u, 4u}) {
            velmora::test::temp_dir dir;
            try {
                extract(d.archive, dir.path() / "out", {}, {}, decoding_options{threads, nullptr, nullptr});
                ADD_FAILURE() << "accepted";
            } catch (const un::exception& e) {
                EXPECT_EQ(e.where(), d.where);
                EXPECT_EQ(e.what(), d.what);
                // Damage can arrive as either of two exception classes: one from the algorithms
                // counts by its type alone, one from the format must also say so through its kind.
                const bool damaged = dynamic_cast<const ::algorithm::exception*>(&e) != nullptr ||
                                     (dynamic_cast<const format::exception*>(&e) &&
                                      static_cast<const format::exception&>(e).kind() == failure::damaged);
                EXPECT_TRUE(damaged);
            }
        }
    }
    // The same archive with its true map comes out whole; a map that names
    // another block is not this block's, and is dropped.
    for (const auto& map : std::vector<std::function<void(writer&, const writer::coded_data&)>>{
             [](writer& w, const writer::coded_data& data) { w.block_map(7, data.inner); },
             [](writer& w, const writer::coded_data&) { w.block_map(8, {{10, 10}, {10, 10}}); },
         }) {
        velmora::test::temp_dir dir;
        // Two entries of 10 bytes could not describe 5000, so whole output with the map for block
        // 8 shows that it was not applied to block 7.
        extract(hand_made(map), dir.path() / "out", {}, {}, decoding_options{4, nullptr, nullptr});
        EXPECT_EQ(snapshot(dir.path() / "out"), (velmora::test::tree_map{{"x", text(5000, 'x')}}));
    }
}

// Blocks read ahead and decoded on workers take their own maps with them
// (and the threads of their inner blocks): sound they come out whole, and a
// damaged one fails as with one thread.
TEST(block_map, blocks_read_ahead_decode_with_their_own_maps) {
    archive_builder b;
    velmora::test::tree_map expected;
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        const std::string contents = text(5000, name[0]);
        const std::uint64_t f = b.add_file(0, named(name));
        b.add_fork(f, fork_type::data, contents.size(), [contents](stream::output& out) { out.write(contents); });
        expected[name] = contents;
    }
    archive_builder::options o;
    o.block_codecs = sorted_in_1k;
    // One file of 5000 bytes fits under the limit and a second would make 10000. Each block still
    // has several inner blocks, and so a map of its own.
    o.block_limit = 6000;  // a block for each file
    const std::string archive = archive_bytes([&](writer& w) { b.write(w, o); });
    EXPECT_EQ(extracted(archive, 4), expected);
    // Gives the error as one string, or "accepted", so that runs with different thread counts can
    // be compared directly.
    auto failure = [](const std::string& bytes, unsigned threads) {
        velmora::test::temp_dir dir;
        try {
            extract(bytes, dir.path() / "out", {}, {}, decoding_options{threads, nullptr, nullptr});
        } catch (const un::exception& e) {
            return e.where() + ": " + e.what();
        }
        return std::string("accepted");
    };
    // Both places lie well past the first block, so with four threads sound blocks may be in work
    // when the damaged one fails.
    for (const std::size_t at : {archive.size() / 2, archive.size() * 2 / 3}) {
        std::string damaged = archive;
        // Flipping one bit changes the byte whatever its value, and leaves the archive's size
        // alone.
        damaged[at] ^= 0x20;
        EXPECT_EQ(failure(damaged, 4), failure(damaged, 1)) << "damage at " << at;
        // Equal results alone would also hold if both runs accepted the damage.
        EXPECT_NE(failure(damaged, 1), "accepted") << "damage at " << at;
    }
}

}  // namespace
}  // namespace format::velk::test
