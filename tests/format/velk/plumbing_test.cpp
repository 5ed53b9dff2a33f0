// The data path: chunk runs, the decoding chain, digests and factories.
#include <gtest/gtest.h>

#include "bits.h"
#include "fixtures.h"
#include "format/exception.h"
#include "algorithm/kolvane/compressor.h"
#include "algorithm/ppc_converter.h"
#include "algorithm/x86_converter.h"
#include "format/velk/detail/chunked_input.h"
#include "format/velk/detail/element.h"
#include "format/velk/detail/preamble.h"
#include "format/velk/detail/reader_plumbing.h"
#include "stream/array_stream.h"
#include "stream/binary_input.h"
#include "stream/vector_output.h"

namespace format::velk::test {
namespace {

// Two runs stand back to back with a plain "!" behind them, so a byte read too many or too few
// shows up in the source itself. Leaving the inner scope destroys the reader before "!" is fetched
// from the source.
TEST(chunked_input, delivers_a_run_and_moves_on_to_the_next) {
    const std::string bytes = bit_builder().run({"abc", "de"}).run({"XY"}).raw("!").str();
    stream::array_input source(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    {
        chunked_input chunks(&source);
        char buf[8] = {};
        // Satisfied exactly at the chunk's end: the next length is not read.
        ASSERT_EQ(chunks.read(buf, 3), 3u);
        EXPECT_EQ(std::string(buf, 3), "abc");
        // Position 4 is one length byte plus "abc". Had the reader looked ahead for the next
        // length, it would be 5.
        EXPECT_EQ(source.position(), 4u);
        EXPECT_EQ(chunks.get(), 'd');
        // A byte given back, and the unread rest of the run, are stepped over.
        chunks.unread(std::uint8_t{'d'});
        // At this point "d" has been given back and "e" was never read. start() must drop both and
        // pass the end of the first run before "XY" can be delivered.
        chunks.start();
        EXPECT_EQ(chunks.read(buf, 8), 2u);
        EXPECT_EQ(std::string(buf, 2), "XY");
        // The end of a run holds until start() is called: further reads give 0 and get() gives -1,
        // without running on into "!".
        EXPECT_EQ(chunks.read(buf, 8), 0u);
        EXPECT_EQ(chunks.get(), -1);
        // The position counts from the start of the present run: 2 for "XY", with nothing carried
        // over from the first run.
        EXPECT_EQ(chunks.position(), 2u);
    }
    EXPECT_EQ(source.get(), '!');
}

TEST(chunked_input, destruction_consumes_the_rest_of_its_run) {
    const std::string bytes = bit_builder().run({"abc", "de"}).raw("!").str();
    stream::array_input source(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    {
        chunked_input chunks(&source);
        EXPECT_EQ(chunks.get(), 'a');
        // Skipping crosses chunk lengths without reading them as data.
        EXPECT_EQ(chunks.skip(3), 3u);
        EXPECT_EQ(chunks.get(), 'e');
    }
    // All the data had been delivered, but nothing had yet asked for what follows "e". The
    // destructor has to read the end of the run, or the source would give that instead of "!".
    EXPECT_EQ(source.get(), '!');
}

// The data of the first element after the head of `archive`, decoded.
std::string decode_first(const std::string& archive, const std::string& passphrase = {},
                         std::string* after = nullptr, std::uint64_t* data_start = nullptr) {
    stream::array_input in(archive.data(), static_cast<std::uint32_t>(archive.size()));
    preamble p;
    p.read(in, true);
    stream::binary_input bits(&in);
    element_header h;
    h.read(bits, true);
    head_element(h).read(bits, true);
    h.read(bits, true);
    // Headers are read as bits but the data starts on a whole byte, so the position is meaningful
    // only after aligning.
    bits.align();
    if (data_start) {
        *data_start = in.position();
        return {};
    }
    std::vector<std::uint8_t> out;
    stream::vector_output target(out);
    const std::uint64_t n = decode_element_data(h.algorithms, {}, passphrase, in, target);
    EXPECT_EQ(n, out.size());
    // The next header is read straight from where decoding stopped. Bytes left over from the data
    // run or the check run would be taken for a header, which is how an incomplete read is
    // noticed.
    h.read(bits, true);
    if (after) *after = h.kind == kind::end && !h.at_end ? "end" : "lost";
    return std::string(out.begin(), out.end());
}

// The block has no file or catalog before it, so it is the first element after the head, where
// decode_first looks. The small default chunk size spreads even "abcdef" over two chunks.
std::string block_archive(const std::string& contents, const codec_list& codecs,
                          const std::string& passphrase = {}, std::uint32_t chunk = 3) {
    return plain_archive([&](writer& w) { write_block(w, 1, contents, codecs); }, passphrase, chunk);
}

TEST(reader_plumbing, undoes_every_codec_list_and_consumes_both_runs) {
    // The 24 characters make exactly 8 chunks of 3 or 6 of 4 when stored as they are, so the last
    // data byte is also the last of a full chunk and the end of the run is still to be read. With
    // 65536 everything fits in one chunk.
    const std::string contents = "abcdefabcdefabcdefabcdef";  // whole chunks of 3 and 4
    const codec_list lists[] = {
        {},
        {codec::crc32()},
        {codec::scrambled()},
        {codec::rc4(16)},
        {codec::rc4(5), codec::rc4(11)},
        {codec::crc32(), codec::scrambled(), codec::rc4(16), codec::crc32()},
        {codec::rc4(0)},
        {codec::pelamir(10)},
        {codec::crc32(), codec::pelamir(10), codec::rc4(8)},
        {codec::kolvane(16, 4)},
        {codec::x86(), codec::kolvane(16, 6), codec::crc32()},
        {codec::crc32(), codec::ppc(), codec::scrambled()},
    };
    for (std::uint32_t chunk : {3u, 4u, 65536u}) {
        for (const codec_list& list : lists) {
            std::string after;
            // An exception is turned into a failure naming the list, so that the remaining
            // combinations still run. `after` then stays empty and the check below fails as well.
            try {
                EXPECT_EQ(decode_first(block_archive(contents, list, "secret", chunk), "secret", &after),
                          contents);
            } catch (const un::exception& e) {
                ADD_FAILURE() << e.where() << ": " << e.what() << " (" << list.size() << " codecs)";
            }
            EXPECT_EQ(after, "end") << list.size() << " codecs, chunks of " << chunk;
        }
    }
}

TEST(reader_plumbing, a_changed_byte_or_a_short_check_run_fails_the_digest) {
    std::string stored = block_archive("abcdef", {codec::crc32()});
    // A digest leaves the data as it is, so the text can be found in the stored bytes. Only "abc"
    // is searched for, because chunks of 3 put a length between "abc" and "def".
    const std::size_t at = stored.find("abc");
    ASSERT_NE(at, std::string::npos);
    stored[at] = 'X';
    expect_error<format::crc_exception>([&] { decode_first(stored); }, "format::velk::reader_plumbing",
                                        "CRC mismatch, data is invalid");

    // The same data with a check run of two bytes only.
    std::string bytes = bit_builder().run({"abc"}).run({"\x35\x24"}).str();
    stream::array_input in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    algorithm_list list;
    // There is no element header here, so the list a header would have supplied is filled in by
    // hand and the two runs go straight to decode_element_data. A CRC-32 has four bytes, so a
    // check run of two must count as a mismatch and not as a missing check.
    list.entries = {{role::digest, digest::crc32, 0}};
    std::vector<std::uint8_t> out;
    stream::vector_output target(out);
    expect_error<format::crc_exception>([&] { decode_element_data(list, {}, {}, in, target); },
                                        "format::velk::reader_plumbing", "CRC mismatch, data is invalid");
}

// The same kind of failed check is reported in two ways: with a cipher that uses the passphrase it
// is a passphrase_exception, with scrambled data it is plain damage, since no other answer could
// help.
TEST(reader_plumbing, a_wrong_passphrase_is_found_before_anything_is_decoded) {
    const std::string stored = block_archive("abcdef", {codec::rc4(16)}, "right");
    expect_error<format::passphrase_exception>([&] { decode_first(stored, "wrong"); },
                                               "format::velk::reader_plumbing", "bad passphrase");
    expect_error<format::passphrase_exception>([&] { decode_first(stored, ""); },
                                               "format::velk::reader_plumbing", "bad passphrase");
    // Scrambled data needs no passphrase; a wrong check value means damage.
    std::string scrambled = block_archive("abcdef", {codec::scrambled()});
    std::uint64_t data = 0;
    // This call decodes nothing; it only fetches the offset of the block's data so that the check
    // value can be changed in place.
    decode_first(scrambled, {}, nullptr, &data);
    scrambled[data + 1] ^= 0x55;  // after the first chunk's length: the check value
    expect_error<format::exception>([&] { decode_first(scrambled); }, "format::velk::compressor_factory",
                                    "data is damaged");
}

TEST(reader_plumbing, key_lengths_are_bounded) {
    algorithm_list list;
    // Both ciphers ask for the largest 32-bit key length. The request must end in this error
    // before a key of that size is made, whatever the data holds.
    list.entries = {{role::cipher, cipher::rc4, 0xFFFFFFFF}, {role::cipher, cipher::rc4, 0xFFFFFFFF}};
    std::string bytes = bit_builder().run({"abc"}).run({}).str();
    stream::array_input in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    std::vector<std::uint8_t> out;
    stream::vector_output target(out);
    expect_error<format::exception>([&] { decode_element_data(list, {}, "p", in, target); },
                                    "format::velk::reader_plumbing", "key is too long");
}

TEST(factories, refuse_every_unknown_type_without_reading) {
    // The source is not empty, so a factory that read before judging the type would move the
    // position instead of merely hitting the end.
    const std::string bytes(16, '\0');
    struct row {
        std::uint32_t role, type;
        const char* where;
        const char* what;  // null: a known type without a decoder in this build
    };
    const row rows[] = {
        {role::compressor, 2, "format::velk::compressor_factory", "unknown compressor type"},
        {role::compressor, 3, "format::velk::compressor_factory", "unknown compressor type"},
        {role::compressor, 4, "format::velk::compressor_factory", "unknown compressor type"},
        {role::digest, 1, "format::velk::digest_factory", "unknown digest type"},
        {role::filter, 0, "format::velk::filter_factory", "unknown filter type"},
        {role::filter, 1, "format::velk::filter_factory", "unknown filter type"},
        {role::filter, 4, "format::velk::filter_factory", "unknown filter type"},
        {role::cipher, 0, "format::velk::cipher_factory", "unknown cipher type"},
        {role::cipher, 1, "format::velk::cipher_factory", "unknown cipher type"},
        {role::cipher, 2, "format::velk::cipher_factory", "unknown cipher type"},
        {role::cipher, 4, "format::velk::cipher_factory", "unknown cipher type"},
    };
    for (const row& r : rows) {
        // Each row gets a fresh source, so the position checked below belongs to that row's
        // factory alone.
        stream::array_input in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        auto make = [&] {
            switch (r.role) {
            case role::compressor: compressor_factory({}).make(in, r.type); break;
            case role::digest: digest_factory().make(in, r.type); break;
            case role::filter: filter_factory().make(in, r.type); break;
            default: cipher_factory().make(in, r.type, {}); break;
            }
        };
        expect_error<format::exception>(make, r.where, r.what);
        // The error alone is not enough: the type has to be refused before any input is consumed.
        EXPECT_EQ(in.position(), 0u) << r.where << " read for type " << r.type;
    }
}

TEST(factories, method_0_data_decodes) {
    std::string text;
    // The number cycles through 0 to 6, so the 500 pieces of 31 characters give 15,500 characters
    // of highly repetitive text.
    for (int i = 0; i < 500; ++i) text += "context models predict text " + std::to_string(i % 7) + "; ";
    std::vector<std::uint8_t> packed;
    {
        stream::vector_output out(packed);
        ::algorithm::kolvane::compressor encoder(&out, 4, 16);
        encoder.write(text.data(), static_cast<std::uint32_t>(text.size()));
        // The compressed data is complete only after finish(), so `packed` is copied after this
        // block has ended.
        encoder.finish();
    }
    const std::string stored(packed.begin(), packed.end());
    // The split at byte 100 makes the decoder continue across a chunk length. The packed data must
    // have at least 100 bytes, or substr would throw. The empty second run is the check run, which
    // is there even though the list names no digest.
    const std::string bytes = bit_builder().run({stored.substr(0, 100), stored.substr(100)}).run({}).str();
    stream::array_input in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    algorithm_list list;
    list.entries = {{role::compressor, compressor::kolvane, 0}};
    std::vector<std::uint8_t> out;
    stream::vector_output target(out);
    decode_element_data(list, {}, {}, in, target);
    EXPECT_EQ(std::string(out.begin(), out.end()), text);
    // Getting the text right does not show that the input was used up; this does, including the
    // empty check run.
    EXPECT_EQ(in.position(), bytes.size());
}

TEST(factories, branch_filters_undo_their_encoders) {
    // The strings are given explicit lengths because they contain zero bytes. Each group is the
    // 4-byte "bl", E8 with its 4-byte operand, and three 90 bytes. Twelve is a multiple of 4, so
    // every "bl" stays on a word boundary, and `i` makes the CALL operands differ.
    std::string code;
    // A PowerPC "bl" word, then an x86 CALL, in 12-byte groups.
    for (int i = 0; i < 40; ++i)
        code += std::string("\x48\x00\x01\x01\xE8", 5) + char(i) + std::string("\x01\x00\x00\x90\x90\x90", 6);
    struct row {
        std::uint32_t type;
        std::unique_ptr<::algorithm::branch_converter> encoder;
    };
    row rows[2] = {{filter::x86, std::make_unique<::algorithm::x86_converter>(true)},
                   {filter::ppc, std::make_unique<::algorithm::ppc_converter>(true)}};
    for (row& r : rows) {
        std::string stored = code;
        // convert() works in place, so it is given a copy and `code` remains the expected result.
        r.encoder->convert(reinterpret_cast<std::uint8_t*>(stored.data()), static_cast<std::uint32_t>(stored.size()));
        // Without this check, an encoder that changed nothing would let the test pass even if the
        // reader applied no filter.
        EXPECT_NE(stored, code) << "filter type " << r.type;
        // Seven bytes end the first chunk inside the first CALL: E8 is at offset 4 and its operand
        // at 5 to 8, so two operand bytes fall on each side. The filter has to put the instruction
        // together across the chunks.
        const std::string bytes = bit_builder().run({stored.substr(0, 7), stored.substr(7)}).run({}).str();
        stream::array_input in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        algorithm_list list;
        list.entries = {{role::filter, r.type, 0}};
        std::vector<std::uint8_t> out;
        stream::vector_output target(out);
        decode_element_data(list, {}, {}, in, target);
        EXPECT_EQ(std::string(out.begin(), out.end()), code) << "filter type " << r.type;
    }
}

}  // namespace
}  // namespace format::velk::test
