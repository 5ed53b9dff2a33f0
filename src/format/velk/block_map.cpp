/*
 * Turns a map element's data into the list of stored sizes and lengths of a block's inner blocks,
 * refusing malformed data with an exception. read_block_map decodes the element into memory under
 * a size cap and hands the bytes to parse_block_map, which checks the numbers before they enter
 * the map. takes_block_map stands apart: it looks only at an algorithm list.
 */
#include "format/velk/block_map.h"

#include <string>

#include "format/exception.h"
#include "format/velk/constants.h"
#include "format/velk/detail/bounded_output.h"
#include "format/velk/detail/reader_plumbing.h"
#include "format/velk/element_header.h"
#include "stream/array_stream.h"
#include "stream/binary_input.h"

namespace format::velk {

namespace {

constexpr const char* where = "format::velk::block_map";

[[noreturn]] void refuse(const std::string& why) { throw format::exception("damaged block map: " + why, where); }

}  // namespace

::algorithm::pelamir::block_map parse_block_map(const std::vector<std::uint8_t>& data) {
    if (data.size() > max_block_map_size) refuse("too long");
    stream::array_input memory(data.data(), static_cast<std::uint32_t>(data.size()));
    stream::binary_input bits(&memory);
    // Every integer takes at least one bit: past the data they read as 0,
    // which is caught by the position checks.
    const std::uint64_t count = read_integer(bits);
    // Checked before the reserve below, so a corrupt count cannot demand memory for more than
    // 4194304 entries.
    if (count == 0 || count > max_mapped_blocks) refuse("it lists " + std::to_string(count) + " blocks");
    ::algorithm::pelamir::block_map map;
    map.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        if (memory.position() >= memory.size()) refuse("it is cut short");
        const std::uint64_t stored = read_integer(bits);
        const std::uint64_t length = read_integer(bits);
        // Zeros read past the end of the data fail here too, and the ceiling of 2^30 keeps the
        // narrowing to 32 bits lossless.
        if (length == 0 || length > (1u << 30) || stored == 0) refuse("an entry no block can have");
        map.push_back({stored, static_cast<std::uint32_t>(length)});
    }
    bits.align();
    if (memory.position() != memory.size()) refuse("bytes after its end");
    return map;
}

::algorithm::pelamir::block_map read_block_map(const element_header& header, stream::binary_input& bits,
                                               const decoding_options& decoding) {
    bits.align();  // the bit reader holds nothing now: the data follows on its stream
    std::vector<std::uint8_t> data;
    bounded_output out(data, max_block_map_size, "damaged block map: too long", where);
    static const std::string no_passphrase;
    decode_element_data(header.algorithms, decoding, no_passphrase, *bits.attached(), out);
    return parse_block_map(data);
}

// Type numbers restart for each role, so role and type are both compared. Two pelamir entries
// count 2 and give false; other entries leave the count alone.
bool takes_block_map(const algorithm_list& list) {
    int sorting = 0;
    for (const algorithm& a : list.entries) sorting += a.role == role::compressor && a.type == compressor::pelamir;
    return sorting == 1;
}

}  // namespace format::velk
