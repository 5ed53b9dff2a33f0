// The fixed values of the velk archive format, shared by its reader and
// its writer. Every number here is part of the stored format: changing one
// makes existing archives unreadable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/metadata.h"

namespace format::velk {

// Preamble: the signature, then one kind byte.
inline constexpr std::string_view signature = "Velmora";
inline constexpr std::uint8_t binary_kind = '!';   // element stream follows at once
inline constexpr std::uint8_t encoded_kind = '?';  // an encoding line follows

// Text encodings a preamble may announce (recorded, never decoded).
namespace encoding {
inline constexpr std::int32_t none = -1;
inline constexpr std::int32_t base222 = 0;
inline constexpr std::int32_t base85 = 1;
inline constexpr std::int32_t base64 = 2;
}  // namespace encoding

// Element kinds (the header's kind number).
namespace kind {
inline constexpr std::uint32_t end = 0;
inline constexpr std::uint32_t block = 1;
inline constexpr std::uint32_t file = 2;
inline constexpr std::uint32_t fork = 3;
inline constexpr std::uint32_t directory = 4;
inline constexpr std::uint32_t catalog = 5;
inline constexpr std::uint32_t clue = 6;
inline constexpr std::uint32_t head = 7;
inline constexpr std::uint32_t marker = 8;
inline constexpr std::uint32_t plain_item = 9;
inline constexpr std::uint32_t receipt = 10;
inline constexpr std::uint32_t last_known = receipt;
inline constexpr std::uint32_t rogue = 0xBAD;  // stands for an element that cannot be read
// A self-extractor's installer settings, right after the head. Beyond the
// known kinds on purpose: every reader steps over it.
inline constexpr std::uint32_t settings = 0x5E7;
// Where the inner blocks of a block-sorted block's stream lie (its `block`
// names the block; it comes before the block). Every reader may step over
// it: it only lets a reader decode the inner blocks side by side.
inline constexpr std::uint32_t block_map = 0x5E8;
// A symbolic or hard link: its data is one property block (its name, its
// text or the file it is another name of, time and owner), decoded as a
// catalog is. A reader that knows no such kind steps over it: there the
// link is absent, and everything else is as it would be without it.
inline constexpr std::uint32_t link = 0x5E9;
}  // namespace kind

// Header attribute tags; tag 0 closes the attribute list.
namespace attribute {
inline constexpr std::int64_t end = 0;
inline constexpr std::int64_t id = 1;
inline constexpr std::int64_t parent = 2;
inline constexpr std::int64_t block = 3;
inline constexpr std::int64_t offset = 4;
inline constexpr std::int64_t size = 5;
inline constexpr std::int64_t catalog = 6;
inline constexpr std::int64_t index = 7;
inline constexpr int count = 7;
}  // namespace attribute

// Item property tags inside a catalog's property blocks; 0 closes a block.
namespace property {
inline constexpr std::int64_t end = 0;
inline constexpr std::int64_t name = 1;
inline constexpr std::int64_t modified = 2;
inline constexpr std::int64_t attributes = 3;
inline constexpr std::int64_t file_finder_info = 4;
inline constexpr std::int64_t folder_finder_info = 5;
inline constexpr std::int64_t permissions = 6;
inline constexpr std::int64_t flag7 = 7;
inline constexpr std::int64_t second_time = 8;
inline constexpr std::int64_t text9 = 9;
inline constexpr std::int64_t components = 10;
inline constexpr std::int64_t text11 = 11;
// Beyond the tags every reader knows, each in the form of a skipped tag (a
// length, align, that many bytes), so that those readers step over them.
inline constexpr std::int64_t link_target = 12;  // a symbolic link's text, UTF-8
inline constexpr std::int64_t hard_link = 13;    // the item id of the file it names again, 8 bytes
inline constexpr std::int64_t owner_name = 14;   // UTF-8
inline constexpr std::int64_t group_name = 15;   // UTF-8
// Extended attributes: for each, its name's length (4 bytes), the name,
// its value's length (4 bytes) and the value.
inline constexpr std::int64_t extended_attributes = 16;
inline constexpr int count = 16;
}  // namespace property

// Defaults of absent properties.
inline constexpr std::uint64_t default_time = io::unix_epoch;  // 1970-01-01 00:00 UTC
inline constexpr std::uint32_t default_mode = 0640;

// Fork types of a fork element.
namespace fork_type {
inline constexpr std::uint32_t data = 0;
inline constexpr std::uint32_t resource = 1;
}  // namespace fork_type

// Roles of an algorithm list entry; role 0 closes the list.
namespace role {
inline constexpr std::uint32_t end = 0;
inline constexpr std::uint32_t compressor = 1;
inline constexpr std::uint32_t digest = 2;
inline constexpr std::uint32_t filter = 3;
inline constexpr std::uint32_t cipher = 4;  // the only role that carries a key length
}  // namespace role

// Type numbers per role.
namespace compressor {
inline constexpr std::uint32_t kolvane = 0;    // context-model method
inline constexpr std::uint32_t pelamir = 1;    // block-sorting method
inline constexpr std::uint32_t scrambled = 5;  // RC4 with an empty key and a 1-byte salt
}  // namespace compressor
namespace digest {
inline constexpr std::uint32_t crc32 = 0;
inline constexpr std::uint32_t value_size = 4;  // bytes of a digest value in a check run
}  // namespace digest
namespace filter {
inline constexpr std::uint32_t x86 = 2;
inline constexpr std::uint32_t ppc = 3;
}  // namespace filter
namespace cipher {
inline constexpr std::uint32_t rc4 = 3;
inline constexpr std::uint32_t check_size = 2;  // key check value before the salt
inline constexpr std::uint32_t rounds = 256;    // key derivation and check rounds
// Derivation costs grow with the square of the key length; no real list
// needs more than a few dozen bytes.
inline constexpr std::uint64_t max_total_key_length = 1024;
}  // namespace cipher

// The longest algorithm list an element may have. Every entry stacks one
// more stream over the element's data (and one more read-ahead buffer), so
// a list of thousands costs memory and CPU without producing a byte, and
// reads that pass down the stack would go as deep. Real lists hold a
// compressor, a filter, a digest and a cipher at most.
inline constexpr std::size_t max_algorithms = 16;

// The longest passphrase, in bytes of UTF-8, that the tool writes with and
// every reader takes (a terminal line in canonical mode holds 4095).
inline constexpr std::size_t longest_passphrase = 1024;

// The clue element's filler byte.
inline constexpr std::uint8_t clue_byte = 0xA2;

// Buffer sizes of the data path.
inline constexpr std::uint32_t buffer_size = 65536;
inline constexpr std::uint32_t progress_step = 32768;

}  // namespace format::velk
