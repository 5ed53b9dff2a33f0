/*
 * Reads the bodies of archive elements once their headers have been parsed. read_element chooses a
 * class by the header's kind, and read_as builds it around a copy of that header, gives it the
 * decoding options where it has room for them, and runs its read. Bodies that carry encoded data
 * go through decode_to_memory, which takes the codecs from the header's algorithm list. The input
 * has to stand directly behind the header, and the position of the align() calls between the reads
 * is part of the layout.
 */
#include "format/velk/detail/element.h"

#include <algorithm>

#include "format/exception.h"
#include "format/velk/detail/bounded_output.h"
#include "format/velk/detail/reader_plumbing.h"
#include "stream/binary_input.h"
#include "stream/input.h"
#include "stream/vector_output.h"
#include "un/exception.h"

namespace format::velk {

void aligned_element::read(stream::binary_input& input, bool) { input.align(); }

void fork_element::read(stream::binary_input& input, bool) {
    fork_type = static_cast<std::uint32_t>(read_integer(input));
    input.align();
}

void head_element::read(stream::binary_input& input, bool) {
    value = read_integer(input);
    input.align();
}

void rogue_element::read(stream::binary_input&, bool) {
    throw un::implemented("you do not know how to read format::velk::rogue_element");
}

void clue_element::read(stream::binary_input& input, bool strict) {
    count = static_cast<std::uint32_t>(header.size());
    // mark_present sets the flag and leaves the value alone, so a header that gave no size now
    // reports one of 0, and no clue bytes are expected.
    header.mark_present(attribute::size);
    input.align();
    bool invalid = false;
    // A wrong byte does not stop the loop: the rest of the run is still consumed, so a read that
    // is not strict leaves the input behind the whole sequence.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::int32_t c = input.get();
        if (c != clue_byte) invalid = true;
        if (c == -1) break;  // nothing more can arrive
    }
    if (strict && invalid) throw format::exception("invalid clue sequence", "format::velk::clue_element");
}

namespace {

// The element's data decoded into memory; the buffer grows with what
// arrives, whatever size the header claims, and never past it.
std::uint64_t decode_to_memory(const element_header& header, const decoding_options& decoding,
                               stream::binary_input& input, std::vector<std::uint8_t>& data, std::uint64_t limit,
                               const char* what, const char* where) {
    bounded_output out(data, limit, what, where);
    static const std::string no_passphrase;
    // The count goes back to the caller, which compares it with the size it expected and so
    // catches data that ends early.
    return decode_element_data(header.algorithms, decoding, no_passphrase, *input.attached(), out);
}

}  // namespace

void catalog_element::read(stream::binary_input& input, bool) {
    input.align();
    header.mark_present(attribute::size);
    // A link's data is decoded alike.
    const char* mismatch = header.kind == kind::link ? "link size mismatch" : "catalog size mismatch";
    static constexpr const char* in = "format::velk::catalog_element";
    // The decoded length must equal the header's size exactly; a header without a size reads as 0
    // and so demands empty data.
    if (decode_to_memory(header, decoding, input, data, header.size(), mismatch, in) != header.size())
        throw format::exception(mismatch, in);
}

void receipt_element::read(stream::binary_input& input, bool) {
    input.align();
    header.mark_present(attribute::size);
    // Only the low 32 bits of the size count here: 0x100000005 asks for 5 bytes. The header keeps
    // its full value.
    const std::uint64_t n = header.size() & 0xFFFFFFFFu;
    std::vector<std::uint8_t> bytes;
    static constexpr const char* mismatch = "receipt size mismatch";
    static constexpr const char* in = "format::velk::receipt_element";
    if (decode_to_memory(header, decoding, input, bytes, n, mismatch, in) != n) throw format::exception(mismatch, in);
    text.value = decode_utf8(bytes.data(), bytes.size());
}

namespace {

template <class E>
std::unique_ptr<element> read_as(const element_header& header, stream::binary_input& input,
                                 const decoding_options& decoding) {
    auto e = std::make_unique<E>(header);
    // The options must be in place before read runs, since it decodes with them. Classes without a
    // `decoding` member skip this at compile time.
    if constexpr (requires { e->decoding; }) e->decoding = decoding;
    e->read(input, true);
    return e;
}

}  // namespace

std::unique_ptr<element> read_element(const element_header& header, stream::binary_input& input,
                                      const decoding_options& decoding) {
    switch (header.kind) {
    case kind::end: return read_as<end_element>(header, input, decoding);
    case kind::block: return read_as<block_element>(header, input, decoding);
    case kind::file: return read_as<file_element>(header, input, decoding);
    case kind::fork: return read_as<fork_element>(header, input, decoding);
    case kind::directory: return read_as<directory_element>(header, input, decoding);
    case kind::catalog: return read_as<catalog_element>(header, input, decoding);
    case kind::clue: return read_as<clue_element>(header, input, decoding);
    case kind::head: return read_as<head_element>(header, input, decoding);
    case kind::marker: return read_as<marker_element>(header, input, decoding);
    case kind::plain_item: return read_as<plain_item_element>(header, input, decoding);
    case kind::receipt: return read_as<receipt_element>(header, input, decoding);
    // A link shares the catalog's class; its read looks at the kind only to word the mismatch
    // message.
    case kind::link: return read_as<catalog_element>(header, input, decoding);
    default:
        // Seen as signed, an unknown kind above 0 has its data stepped over, so the next header
        // can be read. For 0, or a kind with the top bit set such as 0xFFFFFFFF (-1), nothing is
        // consumed. The caller gets null either way.
        if (static_cast<std::int32_t>(header.kind) > 0) {
            input.align();
            skip_element_data(input);
        }
        return nullptr;
    }
}

}  // namespace format::velk
