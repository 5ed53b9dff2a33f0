// The preamble, element headers and the element bodies.
#include <gtest/gtest.h>

#include "bits.h"
#include "fixtures.h"
#include "format/exception.h"
#include "format/velk/detail/element.h"
#include "format/velk/detail/preamble.h"
#include "stream/array_stream.h"
#include "stream/binary_input.h"

namespace format::velk::test {
namespace {

// Each row gives the expected stream position after the read, so it also checks how much the
// preamble consumes. "Velmora!" is 8 bytes and the \x05 behind it stays unread. "Velmora?base64"
// is 14, plus 1 for its newline. The base85 row is 8 + 2 + 6 + 1 = 17, which leaves the final "\n"
// in the stream. In the base222 row the end of the input closes the line instead of a terminator.
TEST(preamble, reads_the_signature_kind_and_encoding_line) {
    struct row {
        std::string bytes;
        std::int32_t encoding;
        std::uint64_t position;
    };
    const row rows[] = {
        {"Velmora!\x05", encoding::none, 8},
        {"Velmora?base64\nX", encoding::base64, 15},
        // The leading pair is skipped; the second terminator stays.
        {"Velmora?\r\nbase85\r\n", encoding::base85, 17},
        {"Velmora?base222", encoding::base222, 15},
    };
    for (const row& r : rows) {
        stream::array_input in(r.bytes.data(), static_cast<std::uint32_t>(r.bytes.size()));
        preamble p;
        p.read(in, true);
        EXPECT_TRUE(p.valid()) << r.bytes;
        EXPECT_EQ(p.encoding, r.encoding) << r.bytes;
        EXPECT_EQ(in.position(), r.position) << r.bytes;
    }
}

// The encoding name is matched with its case, so "BASE64" is refused although "base64" is accepted
// above, and an empty name counts as unknown too. A wrong kind character and a signature cut short
// give the same error as a misspelt signature.
TEST(preamble, refuses_bad_signatures_and_unknown_encodings) {
    struct row {
        std::string bytes;
        const char* what;
    };
    const row rows[] = {
        {"Velmora?BASE64\n", "unknown text encoding"},
        {"Velmora?", "unknown text encoding"},
        {"Velmorb!", "invalid preamble"},
        {"Velmora#", "invalid preamble"},
        {"Velmor", "invalid preamble"},
        // The signature is checked before any encoding line is read.
        {"Velmorb?nonsense\n", "invalid preamble"},
    };
    for (const row& r : rows) {
        stream::array_input in(r.bytes.data(), static_cast<std::uint32_t>(r.bytes.size()));
        preamble p;
        expect_error<format::exception>([&] { p.read(in, true); }, "format::velk::preamble", r.what);
    }
    // Without strict, a bad signature is only recorded.
    const std::string bad = "Velmorb!";
    stream::array_input in(bad.data(), 8);
    preamble p;
    p.read(in, false);
    EXPECT_FALSE(p.valid());
    EXPECT_EQ(p.encoding, encoding::none);
}

// Reads one header, strictly, from a stream that holds just `bytes`. The optional result is the
// position of the byte stream beneath the bit reader, so it counts whole bytes even where the
// header ends inside one.
element_header read_header(const std::string& bytes, std::uint64_t* consumed_bits_end = nullptr) {
    stream::array_input in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    stream::binary_input bits(&in);
    element_header h;
    h.read(bits, true);
    if (consumed_bits_end) *consumed_bits_end = in.position();
    return h;
}

// The header is one active bit, the kind, tag and value pairs closed by a zero tag, then the
// algorithm entries closed by a zero role. The pair 9, 5 shows why an unknown tag must take its
// value along: otherwise the 5 would be read as the next tag and everything behind it would shift.
// A cipher entry carries a key length (16 here), while a digest entry carries none and reads back
// as 0.
TEST(element_header, reads_attributes_and_algorithms) {
    // Tag 9 is not an attribute: both its integers go; tag 1 given twice
    // keeps the second value; index without catalog means catalog 1.
    std::string bytes = bit_builder()
                            .bit(1).num(kind::fork)
                            .num(9).num(5).num(attribute::id).num(3).num(attribute::id).num(4)
                            .num(attribute::index).num(2).num(0)
                            .num(role::cipher).num(cipher::rc4).num(16)
                            .num(role::digest).num(digest::crc32)
                            .num(0)
                            .str();
    element_header h = read_header(bytes);
    EXPECT_TRUE(h.active);
    EXPECT_EQ(h.kind, kind::fork);
    EXPECT_EQ(h.id(), 4u);
    EXPECT_TRUE(h.has(attribute::catalog));
    EXPECT_EQ(h.catalog(), 1u);
    EXPECT_EQ(h.index(), 2u);
    for (std::int64_t tag : {attribute::parent, attribute::block, attribute::offset, attribute::size})
        EXPECT_FALSE(h.has(tag)) << tag;
    ASSERT_EQ(h.algorithms.entries.size(), 2u);
    EXPECT_EQ(h.algorithms.entries[0], (algorithm{role::cipher, cipher::rc4, 16}));
    EXPECT_EQ(h.algorithms.entries[1], (algorithm{role::digest, digest::crc32, 0}));
    EXPECT_TRUE(h.algorithms.has_cipher());
    EXPECT_EQ(h.algorithms.total_key_length(), 16u);
}

// Each entry stacks a stream: a list longer than any writer makes is
// refused as it is read, before anything is stacked.
TEST(element_header, refuses_an_algorithm_list_beyond_its_bound) {
    // The first size sits exactly on the bound and must be accepted, the second is one past it,
    // and the third stands for a list of a size that should never be collected in memory.
    for (std::size_t n : {max_algorithms, max_algorithms + 1, std::size_t{300000}}) {
        bit_builder b;
        b.bit(1).num(kind::block).num(0);
        for (std::size_t i = 0; i < n; ++i) b.num(role::digest).num(digest::crc32);
        b.num(0);
        const std::string bytes = b.str();
        if (n <= max_algorithms) {
            EXPECT_EQ(read_header(bytes).algorithms.entries.size(), n);
            continue;
        }
        // The exception is caught here rather than through expect_error so that a failure can
        // report which n was being read.
        try {
            read_header(bytes);
            ADD_FAILURE() << n << " entries read";
        } catch (const format::exception& e) {
            EXPECT_EQ(e.what(), "too many algorithms for one element");
            EXPECT_EQ(e.where(), "format::velk::algorithm_list");
        }
    }
}

// Two headers follow each other in one bit stream with no alignment between them. The second is
// inactive and has neither attributes nor algorithms, so a value seen after the second read could
// only come from the first: id 7, block 9 or the compressor entry.
TEST(element_header, a_reused_header_carries_nothing_over) {
    std::string bytes = bit_builder()
                            .bit(1).num(kind::file).num(attribute::id).num(7).num(attribute::block).num(9)
                            .num(0).num(role::compressor).num(5).num(0)
                            .bit(0).num(kind::file).num(0).num(0)
                            .str();
    stream::array_input in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    stream::binary_input bits(&in);
    element_header h;
    h.read(bits, true);
    EXPECT_EQ(h.id(), 7u);
    h.read(bits, true);
    EXPECT_FALSE(h.active);
    EXPECT_FALSE(h.has(attribute::id));
    // An absent id or block reads as 0, so has() is needed to tell a missing attribute from one
    // stored as zero.
    EXPECT_EQ(h.id(), 0u);
    EXPECT_EQ(h.block(), 0u);
    EXPECT_TRUE(h.algorithms.empty());
}

TEST(element_header, the_end_of_the_stream_reads_as_an_end_element) {
    // An empty stream yields a header even in strict mode, where read_header would pass an error
    // on. A loop over elements can therefore stop on kind::end in both cases and consult at_end to
    // learn whether the archive was cut short.
    element_header h = read_header("");
    EXPECT_TRUE(h.active);
    EXPECT_TRUE(h.at_end);
    EXPECT_EQ(h.kind, kind::end);
    // A real end element is not at the end.
    EXPECT_FALSE(read_header(bit_builder().bit(1).num(0).num(0).num(0).str()).at_end);
}

TEST(element_data, skipping_steps_over_both_runs) {
    std::string bytes = bit_builder().run({"abc", "de"}).run({"1234"}).raw("Z").str();
    stream::array_input in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    stream::binary_input bits(&in);
    // The count includes the chunk lengths and the closing zero lengths as well as the data, and
    // comes to everything but the trailing 'Z'. Reading 'Z' next shows that the source itself
    // stands directly behind the second run.
    EXPECT_EQ(skip_element_data(bits), bytes.size() - 1);
    EXPECT_EQ(in.get(), 'Z');
    // Empty runs: a zero length and its alignment, twice.
    std::string empty = bit_builder().run({}).run({}).str();
    stream::array_input in2(empty.data(), static_cast<std::uint32_t>(empty.size()));
    stream::binary_input bits2(&in2);
    EXPECT_EQ(skip_element_data(bits2), 2u);
}

// Reads one element body of class E from `body` with the given header.
template <class E>
E read_body(const element_header& h, const std::string& body, bool strict = true,
            std::uint64_t* position = nullptr) {
    stream::array_input in(body.data(), static_cast<std::uint32_t>(body.size()));
    stream::binary_input bits(&in);
    E e(h);
    e.read(bits, strict);
    if (position) *position = in.position();
    return e;
}

element_header with_size(std::uint64_t size) {
    element_header h;
    h.set(attribute::size, size);
    return h;
}

// A clue of size 0 reads without an error even in strict mode, but is not valid. With size 3,
// strict reading refuses both a wrong last byte and a body that ends after one byte, with the same
// message.
TEST(elements, clue_bytes_must_all_be_the_filler) {
    EXPECT_FALSE(read_body<clue_element>(with_size(0), "").valid());
    EXPECT_TRUE(read_body<clue_element>(with_size(3), "\xA2\xA2\xA2").valid());
    std::uint64_t at = 0;
    // Without strict the wrong byte raises nothing, and all three claimed bytes are still
    // consumed, so the next element would be read from the right place.
    EXPECT_NO_THROW(read_body<clue_element>(with_size(3), "\xA2\xA2\xA1", false, &at));
    EXPECT_EQ(at, 3u);
    for (const std::string& body : {std::string("\xA2\xA2\xA1"), std::string("\xA2")})
        expect_error<format::exception>([&] { read_body<clue_element>(with_size(3), body); },
                                        "format::velk::clue_element", "invalid clue sequence");
}

TEST(elements, fork_type_follows_the_header_without_alignment) {
    // One header bit, then the fork type: no alignment between them.
    std::string bytes = bit_builder().bit(1).num(fork_type::resource).str();
    // The stream is given a length of one byte on purpose. The header bit and the fork type fit in
    // it together, whereas a reader that aligned first would look for the type in a second byte
    // that does not exist.
    stream::array_input in(bytes.data(), 1);
    stream::binary_input bits(&in);
    bits.read_bit();
    fork_element f{element_header{}};
    f.read(bits, true);
    EXPECT_EQ(f.fork_type, fork_type::resource);
    EXPECT_EQ(in.position(), 1u);
}

// Both elements store their contents as a data run followed by a check run, which is empty here
// because the header lists no digest. The size attribute counts decoded bytes: "abc" fits a size
// of 3, while 2 is too small, 4 too large and 0xFFFFFFFF far beyond the data.
TEST(elements, catalog_and_receipt_sizes_are_checked) {
    const std::string data = bit_builder().run({"abc"}).run({}).str();
    EXPECT_EQ(read_body<catalog_element>(with_size(3), data).data, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(read_body<receipt_element>(with_size(3), data).text.value, any::string(u"abc"));
    EXPECT_TRUE(read_body<receipt_element>(with_size(0), bit_builder().run({}).run({}).str()).text.value.empty());
    // A size the data does not back, however large, is only a mismatch.
    for (std::uint64_t size : {2ull, 4ull, 0xFFFFFFFFull}) {
        expect_error<format::exception>([&] { read_body<catalog_element>(with_size(size), data); },
                                        "format::velk::catalog_element", "catalog size mismatch");
        expect_error<format::exception>([&] { read_body<receipt_element>(with_size(size), data); },
                                        "format::velk::receipt_element", "receipt size mismatch");
    }
}

TEST(elements, catalog_and_receipt_data_stop_at_the_claimed_size) {
    // Data beyond the claim fails as soon as it arrives, before the digest
    // (wrong here) is even compared: compressed data cannot fill memory far
    // past what the header claims.
    const std::string data = bit_builder().run({"abcdef", std::string(100000, 'x')}).run({"0000"}).str();
    // The first chunk alone brings 6 bytes against a claim of 3. If the digest were compared
    // first, the error would be a CRC mismatch instead, so the expected text also fixes the order
    // of the two checks.
    element_header h = with_size(3);
    h.algorithms.entries = {{role::digest, digest::crc32, 0}};
    expect_error<format::exception>([&] { read_body<catalog_element>(h, data); }, "format::velk::catalog_element",
                                    "catalog size mismatch");
    expect_error<format::exception>([&] { read_body<receipt_element>(h, data); }, "format::velk::receipt_element",
                                    "receipt size mismatch");
}

// A rogue element can be constructed without a header and knows its own kind, but it is not an
// item, and reading it raises un::implemented, not a format error.
TEST(elements, a_rogue_element_cannot_be_read) {
    rogue_element r;
    EXPECT_EQ(r.header.kind, kind::rogue);
    EXPECT_EQ(r.as_item(), nullptr);
    stream::array_input in("", 0);
    stream::binary_input bits(&in);
    expect_error<un::implemented>([&] { r.read(bits, true); }, "unimplemented",
                                  "you do not know how to read format::velk::rogue_element");
}

}  // namespace
}  // namespace format::velk::test
