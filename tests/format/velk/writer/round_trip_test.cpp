// Archives made by the writer, read back by the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "any/string.h"
#include "format/exception.h"
#include "format/velk/archive.h"
#include "format/velk/client.h"
#include "format/velk/writer/archive_builder.h"
#include "format/velk/writer/writer.h"
#include "io/fork_stream.h"
#include "io/item.h"
#include "io/path.h"
#include "stream/output.h"
#include "support/io_path.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "un/exception.h"

namespace format::velk {
namespace {

namespace fs = std::filesystem;
using velmora::test::contents_of;
using velmora::test::read_file;
using velmora::test::summary;
using velmora::test::to_path;
using velmora::test::tree_map;
using velmora::test::write_file;

// Writes archives through the writer, extracts them with the reader into a temporary directory and
// compares the resulting tree, or the error raised, with what was put in. The writer and its
// output live in an inner scope here, so both are gone before the fork is closed. Most tests
// describe their content with archive_builder and go through round_trip::run, which calls
// write_archive, extract_archive and snapshot in that order. Tests that look into the bytes,
// damage them or expect a refusal call the two functions themselves, and the last one issues the
// elements by hand.
void write_archive(const fs::path& file, const std::string& passphrase, std::uint32_t chunk_size,
                   const std::function<void(writer&)>& body) {
    io::file f(to_path(file));
    f.data().create(true);
    {
        stream::random::fork_output out(f.data());
        writer w(out, passphrase, chunk_size);
        body(w);
    }
    f.data().close(true);
}

void extract_archive(const fs::path& file, const fs::path& destination, const std::string& passphrase) {
    fs::create_directories(destination);
    io::file source(to_path(file));
    source.data().open();
    client reader_owner(source);
    // The passphrase has to be set before extract, which is the call that opens and decodes the
    // archive.
    reader_owner.reader().set_passphrase(passphrase);
    io::directory target(to_path(destination));
    // The source is closed on the failing path too, and the error goes on unchanged so that tests
    // can check its type, text and place.
    try {
        reader_owner.reader().extract(target, true);
    } catch (...) {
        source.data().close(false);
        throw;
    }
    source.data().close(false);
}

// Files up to this size show their contents in a snapshot.
constexpr std::size_t shown_bytes = 64;

// Relative path -> contents ("/" for folders; large files by size and hash).
tree_map snapshot(const fs::path& root) {
    return velmora::test::snapshot(root, [](const fs::directory_entry& e) { return summary(contents_of(e), shown_bytes); });
}

// Writes exactly `bytes` as a fork's contents.
archive_builder::source bytes_of(std::string bytes) {
    // The lambda keeps its own copy of the bytes, since the builder calls it later, during write,
    // when the argument of bytes_of is gone.
    return [bytes](stream::output& out) { out.write(bytes); };
}

// A file of `contents` (and an optional resource fork) below `parent`.
std::uint64_t add_file(archive_builder& b, std::uint64_t parent, const std::string& name,
                       const std::string& contents, const std::string* resource = nullptr) {
    std::uint64_t id = b.add_file(parent, property_block().name(name));
    b.add_fork(id, fork_type::data, contents.size(), bytes_of(contents), name);
    // A pointer tells a missing resource fork from an empty one: null adds no fork, an empty
    // string adds one of size 0.
    if (resource) b.add_fork(id, fork_type::resource, resource->size(), bytes_of(*resource), name);
    return id;
}

class round_trip : public ::testing::Test {
protected:
    fs::path archive() const { return dir / "test.velk"; }
    fs::path out() const { return dir / "out"; }

    tree_map run(const std::function<void(writer&)>& body, const std::string& write_pass = {},
                 const std::string& read_pass = {}, std::uint32_t chunk_size = default_chunk_size) {
        // An exception is recorded as a failure with its place and text, and an empty map is
        // returned. The recorded failure matters where the caller expects an empty tree or ignores
        // the result, as the comparison alone would not show it there.
        try {
            write_archive(archive(), write_pass, chunk_size, body);
            extract_archive(archive(), out(), read_pass);
        } catch (const un::exception& e) {
            ADD_FAILURE() << e.where() << ": " << e.what();
            return {};
        }
        return snapshot(out());
    }
    // The builder is captured by reference and written inside the call to the other overload, so
    // it needs to live only until this returns.
    tree_map run(const archive_builder& b, const archive_builder::options& o, const std::string& write_pass = {},
                 const std::string& read_pass = {}, std::uint32_t chunk_size = default_chunk_size) {
        return run([&](writer& w) { b.write(w, o); }, write_pass, read_pass, chunk_size);
    }

    velmora::test::temp_dir dir;
};

TEST_F(round_trip, empty_archive_is_the_signature_a_head_and_an_end) {
    archive_builder b;
    // With default settings an empty builder adds neither catalogs nor blocks. The end element
    // shows the packing: one bit for active and two bits for each of three zeros make 7 bits,
    // 1010101 in reading order, which is 0x55 with the top bit as padding.
    EXPECT_TRUE(run(b, {}).empty());
    // Head: active, kind 7, no attributes, no codecs, value 0; end: active,
    // kind 0, nothing. Bits are taken least significant first.
    EXPECT_EQ(read_file(archive()), std::string("Velmora!\xA1\x0A\x55"));
}

// One archive shape per case, written with the builder under the given
// settings and compared with the tree it must extract to.
struct shape {
    const char* name;
    archive_builder::options settings;
    std::uint32_t chunk_size;
};
// GoogleTest finds this by its name and signature and prints the name of the case instead of the
// raw bytes of the struct.
void PrintTo(const shape& s, std::ostream* os) { *os << s.name; }

class builder_shapes : public round_trip, public ::testing::WithParamInterface<shape> {};

// The tree mixes nested and empty folders, empty files, a file with two forks and one of 70004
// bytes. At a chunk size of 7 that file alone needs more than 10000 chunks, so data has to join
// correctly across chunk borders. The passphrase is given in each case, with or without a cipher.
// A resource fork comes out as a second file with ".rsrc" added to the name.
TEST_P(builder_shapes, extract_to_the_written_tree) {
    const std::string rsrc = "resource bytes";
    archive_builder b;
    std::uint64_t a = b.add_directory(0, property_block().name("a"));
    std::uint64_t ab = b.add_directory(a, property_block().name("b"));
    b.add_directory(0, property_block().name("empty"));
    add_file(b, ab, "deep.txt", "deep contents");
    add_file(b, a, "zero", "");
    add_file(b, 0, "top.bin", std::string(70000, 'x') + "tail");
    add_file(b, a, "app", "data fork", &rsrc);
    add_file(b, 0, "also-empty", "");

    tree_map expected = {
        {"a", "/"},
        {"a/b", "/"},
        {"a/b/deep.txt", "deep contents"},
        {"a/zero", ""},
        {"empty", "/"},
        {"top.bin", summary(std::string(70000, 'x') + "tail", shown_bytes)},
        {"a/app", "data fork"},
        {"a/app.rsrc", rsrc},
        {"also-empty", ""},
    };
    EXPECT_EQ(run(b, GetParam().settings, "pass", "pass", GetParam().chunk_size), expected);
}

// Settings not named here, such as threads and block_limit, keep their defaults. The lists are
// taken by value so that they can be moved into the options.
archive_builder::options with(codec_list blocks, bool solid = true, codec_list catalogs = {},
                              codec_list head = {}) {
    archive_builder::options o;
    o.block_codecs = std::move(blocks);
    o.catalog_codecs = std::move(catalogs);
    o.head_codecs = std::move(head);
    o.solid = solid;
    return o;
}

// The shapes vary where codecs are applied (blocks, catalogs or the head), how they are chained,
// and whether files share blocks. The last argument turns the name of a shape into the suffix of
// its test, so names have to be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    shapes, builder_shapes,
    ::testing::Values(shape{"stored_solid", with({}), default_chunk_size},
                      shape{"stored_one_block_per_fork", with({}, false), default_chunk_size},
                      shape{"tiny_chunks", with({codec::crc32()}, true, {codec::crc32()}), 7},
                      shape{"crc_everywhere", with({codec::crc32()}, false, {codec::crc32()}), 4096},
                      shape{"block_cipher", with({codec::crc32(), codec::rc4(16)}), default_chunk_size},
                      shape{"two_ciphers_5_and_11", with({codec::rc4(5), codec::crc32(), codec::rc4(11)}),
                            default_chunk_size},
                      shape{"scrambled", with({codec::crc32(), codec::scrambled()}, true, {codec::scrambled()}),
                            default_chunk_size},
                      shape{"block_sorting", with({codec::crc32(), codec::pelamir(10), codec::rc4(16)}, true,
                                                  {codec::pelamir(16)}),
                            default_chunk_size},
                      shape{"context_model", with({codec::crc32(), codec::kolvane(16, 4)}, true, {codec::kolvane(16, 2)}),
                            default_chunk_size},
                      shape{"branch_filters", with({codec::crc32(), codec::x86(), codec::ppc(), codec::kolvane(18, 6)}),
                            333},
                      shape{"catalog_cipher", with({}, true, {codec::rc4(8), codec::crc32()}), default_chunk_size},
                      shape{"archive_wide_cipher", with({codec::crc32()}, true, {}, {codec::rc4(16)}),
                            default_chunk_size},
                      shape{"archive_wide_two_ciphers", with({}, false, {}, {codec::rc4(5), codec::rc4(11)}), 100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(round_trip, times_and_attributes_reach_the_disk) {
    // Counted in units of 100 ns since 1601: 978307200 seconds from 1970 to 2001 plus 11644473600
    // from 1601 to 1970 give 12622780800, times 10^7.
    constexpr std::uint64_t time_2001 = 126227808000000000ull;  // 2001-01-01 00:00 UTC
    archive_builder b;
    std::uint64_t d = b.add_directory(0, property_block().name("dir").modified(time_2001));
    // One second later than the folder, so the two times cannot be mistaken for each other.
    // Attributes 0x21 include the read-only bit 0x01.
    std::uint64_t f = b.add_file(d, property_block().name("ro").modified(time_2001 + 10000000).attributes(0x21));
    b.add_fork(f, fork_type::data, 3, bytes_of("abc"));
    run(b, {});

    // The epoch of the file clock differs between standard libraries, so the time is converted to
    // the system clock before its seconds are counted.
    auto seconds = [](fs::file_time_type t) {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   fs::file_time_type::clock::to_sys(t).time_since_epoch())
            .count();
    };
    EXPECT_EQ(seconds(fs::last_write_time(out() / "dir" / "ro")), 978307201);
    // The folder gets its time back after its files were written.
    EXPECT_EQ(seconds(fs::last_write_time(out() / "dir")), 978307200);
    // Read-only is dropped: an extracted file is always writable.
    EXPECT_NE(fs::status(out() / "dir" / "ro").permissions() & fs::perms::owner_write, fs::perms::none);
}

// Names from every plane come back as they were written: the archive holds
// the characters above U+FFFF as surrogates, which every reader decodes.
TEST_F(round_trip, names_from_every_plane_come_back) {
    const std::vector<std::string> names = {
        "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87",           // basic plane
        "\xF0\x9F\x98\x80 smile.txt",                         // U+1F600, an emoji
        "\xF0\xA0\x80\x80\xF0\xAA\x9B\x94",                  // U+20000, U+2A6D4: ideographs
        "\xF3\xB0\x80\x80 and \xF4\x8F\xBF\xBD",              // private use, planes 15 and 16
    };
    archive_builder b;
    std::uint64_t folder = b.add_directory(0, property_block().name("\xF0\x9F\x93\x81 folder"));
    tree_map expected = {{"\xF0\x9F\x93\x81 folder", "/"}};
    for (std::size_t i = 0; i < names.size(); ++i) {
        add_file(b, folder, names[i], "contents " + std::to_string(i));
        expected["\xF0\x9F\x93\x81 folder/" + names[i]] = "contents " + std::to_string(i);
    }
#ifndef _WIN32
    // Bytes that are no UTF-8 (a name made elsewhere) reach the disk as they were.
    add_file(b, 0, "caf\xE9.txt", "latin-1");
    expected["caf\xE9.txt"] = "latin-1";
#endif
    // Writing and extracting are done apart here because the archive is searched in between. Names
    // can be found in its bytes only while the catalog is stored without compression or a cipher,
    // so the settings have to stay plain.
    write_archive(archive(), {}, default_chunk_size, [&](writer& w) { b.write(w, {}); });
    std::string bytes = read_file(archive());
    EXPECT_EQ(bytes.find("\xF0\x9F\x98\x80"), std::string::npos) << "a four-byte form in the archive";
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give the surrogate D83D, and its
    // lower ten, 0x200, give DE00. Each is then written in three bytes: ED A0 BD and ED B8 80.
    EXPECT_NE(bytes.find("\xED\xA0\xBD\xED\xB8\x80"), std::string::npos) << "U+1F600 as two surrogates";
    extract_archive(archive(), out(), {});
    tree_map found;
    for (const auto& e : fs::recursive_directory_iterator(out())) {
        // UTF-8 is asked for explicitly, since a plain narrow string would depend on the code page
        // under Windows. The generic form gives "/" as separator on each platform, as in the
        // expected keys.
        std::u8string name = e.path().lexically_relative(out()).generic_u8string();
        found[std::string(name.begin(), name.end())] = e.is_directory() ? "/" : read_file(e.path());
    }
    EXPECT_EQ(found, expected);
}

// Names that Windows takes for another place (a device, a stream of another
// file, the name without its trailing dots) get names of their own there,
// and nothing of the archive lands on another item; elsewhere they are
// ordinary names.
TEST_F(round_trip, names_windows_reserves_get_names_of_their_own) {
    archive_builder b;
    // Each name that needs repair sits beside one it could fall onto: Windows would open "a." as
    // "a", and "colon:name" as a stream inside "colon". Different contents make an overwritten
    // file show up in the comparison.
    add_file(b, 0, "a", "plain a");
    add_file(b, 0, "a.", "a with a dot");
    add_file(b, 0, "CON", "console");
    add_file(b, 0, "nul.txt", "null");
    add_file(b, 0, "colon", "colon itself");
    add_file(b, 0, "colon:name", "a stream of colon");
    std::uint64_t aux = b.add_directory(0, property_block().name("Aux"));
    // The blank before the extension does not make this an ordinary name for Windows, so the
    // repair goes after the device part: "lpt1_ .log".
    add_file(b, aux, "lpt1 .log", "printer");
#ifdef _WIN32
    const tree_map expected = {
        {"a", "plain a"},       {"a_", "a with a dot"},       {"CON_", "console"},
        {"nul_.txt", "null"},   {"colon", "colon itself"},    {"colon_name", "a stream of colon"},
        {"Aux_", "/"},          {"Aux_/lpt1_ .log", "printer"},
    };
#else
    const tree_map expected = {
        {"a", "plain a"},       {"a.", "a with a dot"},       {"CON", "console"},
        {"nul.txt", "null"},    {"colon", "colon itself"},    {"colon:name", "a stream of colon"},
        {"Aux", "/"},           {"Aux/lpt1 .log", "printer"},
    };
#endif
    // The second catalog gives the folders their times again: "Aux" is the
    // folder made before, under its repaired name, not a second one.
    EXPECT_EQ(run(b, {}), expected);
}

// The two ways of encrypting fail at different points. With a cipher on the blocks only, the tree
// can be read and the passphrase is refused by reader_plumbing when data is wanted. With a cipher
// in the head, the elements after it are unreadable, so the tree itself refuses, for a wrong
// passphrase and an empty one alike.
TEST_F(round_trip, wrong_or_missing_passphrases_are_refused) {
    archive_builder block_encrypted;
    add_file(block_encrypted, 0, "secret", "top secret");
    archive_builder::options per_block = with({codec::crc32(), codec::rc4(16)});
    archive_builder::options archive_wide = with({}, true, {}, {codec::rc4(16)});

    write_archive(archive(), "right", default_chunk_size, [&](writer& w) { block_encrypted.write(w, per_block); });
    try {
        extract_archive(archive(), out(), "wrong");
        FAIL() << "a wrong passphrase was accepted";
    } catch (const format::passphrase_exception& e) {
        EXPECT_EQ(e.what(), "bad passphrase");
        EXPECT_EQ(e.where(), "format::velk::reader_plumbing");
    }
    // The refusal has to come before the output file is made, so that no empty or garbled file
    // stays behind.
    EXPECT_FALSE(fs::exists(out() / "secret"));

    write_archive(archive(), "right", default_chunk_size, [&](writer& w) { block_encrypted.write(w, archive_wide); });
    for (const char* given : {"wrong", ""}) {
        try {
            extract_archive(archive(), out(), given);
            FAIL() << "the archive opened with \"" << given << "\"";
        } catch (const format::passphrase_exception& e) {
            EXPECT_EQ(e.what(), "valid passphrase required");
            EXPECT_EQ(e.where(), "format::velk::tree");
        }
    }
    // An archive-wide cipher needs a passphrase to write.
    try {
        // Writing refuses at once where an empty passphrase would have to feed the cipher; the
        // place named is the writer, not the reader.
        write_archive(archive(), "", default_chunk_size, [&](writer& w) { block_encrypted.write(w, archive_wide); });
        FAIL();
    } catch (const format::exception& e) {
        EXPECT_EQ(e.what(), "valid passphrase required");
        EXPECT_EQ(e.where(), "format::velk::writer");
    }
}

TEST_F(round_trip, a_fork_that_delivers_other_than_its_size_is_refused) {
    archive_builder b;
    std::uint64_t f = b.add_file(0, property_block().name("grew"));
    // Three bytes are announced and four delivered. The last argument is the name that the error
    // message shows, which is why it differs from the property name.
    b.add_fork(f, fork_type::data, 3, bytes_of("four"), "dir/grew");
    try {
        // Under an archive-wide cipher, so that the writer is torn down with
        // every layer in use.
        write_archive(archive(), "pass", default_chunk_size,
                      [&](writer& w) { b.write(w, with({codec::kolvane(16, 4)}, true, {}, {codec::rc4(16)})); });
        FAIL() << "a fork longer than announced was written";
    } catch (const format::exception& e) {
        EXPECT_EQ(e.what(), "the file changed while it was archived: dir/grew");
        EXPECT_EQ(e.where(), "format::velk::archive_builder");
    }
}

// Blocks coded ahead on workers: encrypted blocks extract as streamed ones
// do, progress reaches the total without going back, and a fork that fails
// (too long, or its source raising) ends the writing with its own error
// while blocks before it are still being coded.
TEST_F(round_trip, blocks_coded_on_workers_behave_as_streamed_ones) {
    // Nine files of 3000 to 7000 bytes, 45000 in all. The step i + 3 through 23 letters gives each
    // file its own pattern, so swapped blocks would be noticed. The failing fork, if asked for,
    // follows "f6", with several files before it to keep workers busy.
    auto many_files = [](archive_builder& b, const std::string& odd_one = {}) {
        for (int i = 0; i < 9; ++i) {
            std::string text;
            for (int k = 0; k < 3000 + 500 * i; ++k) text += static_cast<char>('a' + (k * (i + 3)) % 23);
            add_file(b, 0, "f" + std::to_string(i), text);
            if (i == 6 && !odd_one.empty()) {
                std::uint64_t f = b.add_file(0, property_block().name(odd_one));
                b.add_fork(f, fork_type::data, 3, bytes_of("four"), odd_one);
            }
        }
    };
    archive_builder::options o = with({codec::crc32(), codec::kolvane(16, 4), codec::rc4(16)});
    // A limit of 5000 against 45000 bytes calls for several blocks, which gives three threads
    // something to share. The codecs include a cipher, so encrypted blocks are covered as well.
    o.block_limit = 5000;
    o.threads = 3;

    archive_builder b;
    many_files(b);
    std::vector<std::uint64_t> reports;
    b.on_progress = [&](std::uint64_t done) { reports.push_back(done); };
    archive_builder streamed;
    many_files(streamed);
    // The same settings with a single thread give the reference, so the thread count is the only
    // setting that differs between the two archives.
    archive_builder::options one = o;
    one.threads = 1;
    tree_map expected = run(streamed, one, "pass", "pass");
    // run returns an empty map on failure; stopping here keeps two failed runs from comparing as
    // equal.
    ASSERT_EQ(expected.size(), 9u);
    // Without this, files of the first extraction would still be there and could hide ones that
    // the second failed to write.
    fs::remove_all(out());
    EXPECT_EQ(run(b, o, "pass", "pass"), expected);
    ASSERT_FALSE(reports.empty());
    // Equal neighbours are allowed: progress may be reported twice at the same value but must not
    // go back.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), b.total_size());

    archive_builder grew;
    many_files(grew, "dir/grew");
    try {
        write_archive(archive(), "pass", default_chunk_size, [&](writer& w) { grew.write(w, o); });
        FAIL() << "a fork longer than announced was written";
    } catch (const format::exception& e) {
        EXPECT_EQ(e.what(), "the file changed while it was archived: dir/grew");
    }

    archive_builder stopped;
    many_files(stopped);
    int waits = 0;
    stopped.on_wait = [&] {
        // Raising on the fifth call rather than the first lets the work get under way before it is
        // broken off. The test needs at least five waits; with fewer, nothing is raised and FAIL
        // reports it.
        if (++waits == 5) throw std::runtime_error("stopped by the user");
    };
    try {
        write_archive(archive(), "pass", default_chunk_size, [&](writer& w) { stopped.write(w, o); });
        FAIL() << "the raising callback was not heard";
    } catch (const std::runtime_error& e) {
        // The standard what() returns a char pointer, and EXPECT_EQ on two pointers would compare
        // addresses, so the text is wrapped in a string.
        EXPECT_EQ(std::string(e.what()), "stopped by the user");
    }
}

TEST_F(round_trip, damaged_block_data_fails_its_crc) {
    archive_builder b;
    add_file(b, 0, "f", "ABCDEFGHIJ");
    // A checksum is the only codec here. It leaves the contents readable in the archive, which the
    // search below depends on; compression or a cipher would hide them.
    write_archive(archive(), {}, default_chunk_size, [&](writer& w) { b.write(w, with({codec::crc32()})); });
    std::string bytes = read_file(archive());
    // Flipping the lowest bit turns 'E' (0x45) into 'D' (0x44). The length and the structure stay
    // intact, so only the checksum can notice.
    bytes[bytes.find("ABCDEFGHIJ") + 4] ^= 1;
    write_file(archive(), bytes);
    try {
        extract_archive(archive(), out(), {});
        FAIL() << "damaged data was accepted";
    } catch (const format::crc_exception& e) {
        EXPECT_EQ(e.what(), "CRC mismatch, data is invalid");
        EXPECT_EQ(e.where(), "format::velk::reader_plumbing");
    }
}

// Elements the model must read and then ignore, and catalogs in orders the
// reader resolves by position, written element by element.
TEST_F(round_trip, inactive_unknown_and_out_of_order_elements) {
    // Ties an element to an entry of catalog 1 by its position there. Elements may come in another
    // order than their entries, so the index, not the order of calls, decides which name an item
    // gets.
    auto item = [](std::uint32_t kind, std::uint64_t id, std::uint64_t parent, std::uint64_t index) {
        return element_plan(kind)
            .with(attribute::id, id)
            .with(attribute::parent, parent)
            .with(attribute::catalog, 1)
            .with(attribute::index, index);
    };
    tree_map extracted = run([&](writer& w) {
        w.preamble("base64");  // recorded by the reader; the elements stay binary
        w.head(element_plan(kind::head));
        // The parent, folder 1, is only declared by the next element, so the reader has to resolve
        // parents after it has collected the items.
        w.element(item(kind::file, 2, 1, 0));        // catalog entry 0: the file inside the folder
        w.element(item(kind::directory, 1, 0, 2));   // entry 2: the folder
        // File 3 is inactive and has no catalog entry; the inactive fork below names it as parent,
        // and neither may leave a trace on disk.
        w.element(element_plan(kind::file).with(attribute::id, 3).inactive());
        w.element(item(kind::plain_item, 9, 0, 1));  // names entry 1, registers nothing
        w.element(element_plan(kind::marker));
        w.clue(element_plan(kind::clue), 3);
        // Read as a signed 32-bit number, 0x80000005 is negative. Such an element carries no data,
        // so the next one follows directly.
        w.element(element_plan(0x80000005u).with(attribute::id, 77));  // negative kind: no body
        // Entry 0 names file 2 and entry 2 names folder 1, with unknown tags on both sides of its
        // name. Entry 1 belongs to the plain item, and no element refers to entry 3, so "unused"
        // and "ghost" must not appear.
        w.catalog(element_plan(kind::catalog).with(attribute::id, 1),
                  catalog_bytes({property_block().name("inner").modified(default_time),
                                 property_block().name("unused"),
                                 property_block().unknown(12, "xyz").name("folder").unknown(-3, ""),
                                 property_block().name("ghost")}));
        w.receipt(element_plan(kind::receipt).with(attribute::id, 1), "thanks");
        // Kind 11 is unknown: its data is stepped over.
        w.begin_data(element_plan(11).coded({codec::crc32()})).write(std::string("ignored"));
        w.end_data();
        // An inactive catalog is read, its entries not applied.
        w.catalog(element_plan(kind::catalog).with(attribute::id, 1).inactive(),
                  catalog_bytes({property_block().name("renamed")}));
        w.fork(element_plan(kind::fork)
                   .inactive()
                   .with(attribute::parent, 3)
                   .with(attribute::block, 5)
                   .with(attribute::offset, 0)
                   .with(attribute::size, 4),
               fork_type::data);
        // The offset of 9 lies beyond the five bytes of the block, yet the file has to come out as
        // "HELLO": the result must not depend on it, nor on the four bytes claimed by the inactive
        // fork before it.
        w.fork(element_plan(kind::fork)
                   .with(attribute::parent, 2)
                   .with(attribute::block, 5)
                   .with(attribute::offset, 9)
                   .with(attribute::size, 5),
               fork_type::data);
        // The id matches the block attribute of the forks, which are declared first, so the reader
        // already knows where the data belongs when it arrives.
        w.begin_data(element_plan(kind::block).with(attribute::id, 5)).write(std::string("HELLO"));
        w.end_data();
        w.end();
    });
    // Just two items may exist. "renamed" would show that an inactive catalog was applied, and a
    // further file that an inactive or unknown element had been extracted.
    EXPECT_EQ(extracted, (tree_map{{"folder", "/"}, {"folder/inner", "HELLO"}}));
}

}  // namespace
}  // namespace format::velk
