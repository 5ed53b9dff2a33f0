/*
 * Parses an item's tagged properties and turns those a file system can store into io metadata.
 * item_properties::read loops over tags until the end tag, taking coded integers from `input` and
 * fixed-width values from `numbers`, which wraps the same input, so both advance one shared
 * position. Texts go through string::read and decode_utf8. A flag per tag in present_ records what
 * arrived; metadata() copies only flagged values, and apply_to puts the result on an item.
 */
#include "format/velk/item_properties.h"

#include <algorithm>
#include <string>

#include "any/utf8_coder.h"
#include "format/exception.h"
#include "io/item.h"
#include "stream/big_endian.h"
#include "stream/binary_input.h"

namespace format::velk {

any::string decode_utf8(const std::uint8_t* bytes, std::size_t count) {
    // The count ends the text, not a zero byte, so zeros inside it reach the decoder.
    return any::utf8_coder::decode(std::string(reinterpret_cast<const char*>(bytes), count));
}

void string::read(stream::binary_input& input, bool strict) {
    const auto n = static_cast<std::uint32_t>(read_integer(input));
    input.align();
    // The buffer grows with the bytes that arrive, not with the length claimed.
    std::vector<std::uint8_t> bytes;
    std::uint32_t left = n;
    while (left > 0) {
        // A length of 10000 is read in steps of 4096, 4096 and 1808 when the input delivers in
        // full. After a shorter read the buffer is cut back to what came, and the next step
        // continues from there.
        const std::uint32_t step = std::min<std::uint32_t>(left, 4096);
        const std::size_t at = bytes.size();
        bytes.resize(at + step);
        std::uint32_t r = input.read(bytes.data() + at, step);
        bytes.resize(at + r);
        if (r == 0) break;
        left -= r;
    }
    // Without `strict`, a text cut off by the end of the input is kept as far as it arrived.
    if (strict && left > 0) throw format::exception("input stream is too short", "format::velk::string");
    value = decode_utf8(bytes.data(), bytes.size());
}

void item_properties::read(stream::binary_input& input, bool) {
    // Only the flags are cleared. Fields keep what an earlier read left in them, so ask has()
    // before trusting a value.
    present_ = {};
    stream::big_endian_input numbers(&input);
    for (;;) {
        const auto tag = static_cast<std::int64_t>(read_integer(input));
        if (tag == property::end) break;
        switch (tag) {
        case property::name: {
            string s;
            s.read(input, true);
            name = std::move(s.value);
            break;
        }
        case property::modified:
            modified = numbers.read_u64();
            break;
        case property::attributes:
            attributes = numbers.read_u32();
            break;
        case property::file_finder_info:
            file_info.read(input, true);
            file_extended_info.read(input, true);
            break;
        case property::folder_finder_info:
            folder_info.read(input, true);
            folder_extended_info.read(input, true);
            break;
        case property::permissions: {
            // The leading byte tells whether two ids follow the mode: the property takes 5 bytes
            // without them and 13 with them.
            const bool ids = numbers.read_u8() != 0;
            permissions.mode = numbers.read_u32();
            // Ids from an earlier permissions property must not survive one that carries none.
            permissions.user.reset();
            permissions.group.reset();
            if (ids) {
                permissions.user = numbers.read_u32();
                permissions.group = numbers.read_u32();
            }
            break;
        }
        case property::flag7:
            flag7 = read_integer(input) != 0;
            break;
        case property::second_time:
            second_time = numbers.read_u64();
            break;
        case property::text9:
        case property::text11: {
            string s;
            s.read(input, true);
            (tag == property::text9 ? text9 : text11) = std::move(s.value);
            break;
        }
        case property::components: {
            const std::uint64_t count = read_integer(input);
            input.align();
            // The path is collected on the side, so `components` stays as it was if one of the
            // texts raises.
            io::path parts;
            for (std::uint64_t i = 0; i < count; ++i) {
                // A count the data cannot back ends at the data's end.
                const std::uint64_t before = input.position();
                string s;
                s.read(input, true);
                if (input.position() == before)
                    throw format::exception("input stream is too short", "format::velk::string");
                parts.append(s.value);
            }
            components = std::move(parts);
            break;
        }
        case property::link_target:
        case property::owner_name:
        case property::group_name: {
            string s;
            // The three texts are read alike; the link target keeps the decoded form, while the
            // owner and group names are encoded back to UTF-8 for their std::string fields.
            s.read(input, true);
            if (tag == property::link_target) link_target = std::move(s.value);
            else (tag == property::owner_name ? owner_name : group_name) = any::utf8_coder::to_utf8(s.value);
            break;
        }
        case property::extended_attributes: {
            const std::uint64_t n = read_integer(input);
            input.align();
            // The claimed length is capped at 67108864 bytes before memory is taken. A larger
            // claim makes the buffer's size differ from n, which raises before anything is read.
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(n, 1u << 26)));
            if (bytes.size() != n || input.read(bytes.data(), static_cast<std::uint32_t>(bytes.size())) != n)
                throw format::exception("bad extended attributes", "format::velk::item_properties");
            extended.clear();
            std::size_t at = 0;
            // Takes one text: a 4-byte big-endian length, then that many bytes. 00 00 00 03
            // followed by "abc" moves `at` by 7. Comparing with the bytes left, instead of adding
            // the length to `at`, cannot overflow.
            const auto take = [&](std::string& into) {
                if (bytes.size() - at < 4) return false;
                const std::uint32_t length = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                                             (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
                at += 4;
                if (bytes.size() - at < length) return false;
                into.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
                at += length;
                return true;
            };
            while (at < bytes.size()) {
                std::pair<std::string, std::string> attribute;
                // The name is taken first, then the value; a name with no value behind it raises,
                // while a value of length 0 is fine.
                if (!take(attribute.first) || !take(attribute.second))
                    throw format::exception("bad extended attributes", "format::velk::item_properties");
                extended.push_back(std::move(attribute));
            }
            break;
        }
        case property::hard_link: {
            const std::uint64_t n = read_integer(input);
            input.align();
            // The value is a fixed 8-byte number, so any other length would leave the reader out
            // of step with the next tag.
            if (n != 8) throw format::exception("bad hard link property", "format::velk::item_properties");
            hard_link = numbers.read_u64();
            break;
        }
        default: {
            // An unknown tag is expected to carry its length in bytes, which is what allows
            // stepping over it. Its number may have no slot in present_, so it must not reach the
            // assignment below.
            const std::uint64_t n = read_integer(input);
            input.align();
            input.skip(n);
            continue;  // not a property: no flag to set
        }
        }
        // Tags count from 1 and slots from 0. The flag is set only after the value has been read
        // in full.
        present_[static_cast<std::size_t>(tag - 1)] = true;
    }
    input.align();
}

// Absent properties leave their `_present` flag untouched in the result. When both kinds of Finder
// information arrived, the file's wins. Of the permissions only the mode is passed on, not the
// user or group.
io::item_metadata item_properties::metadata() const {
    io::item_metadata m;
    if (has(property::modified)) {
        m.modified = modified;
        m.modified_present = true;
    }
    if (has(property::attributes)) {
        m.attributes = attributes;
        m.attributes_present = true;
    }
    if (has(property::file_finder_info)) {
        m.file_info = file_info;
        m.file_extended_info = file_extended_info;
        m.file_finder_info_present = true;
    } else if (has(property::folder_finder_info)) {
        m.folder_info = folder_info;
        m.folder_extended_info = folder_extended_info;
        m.folder_finder_info_present = true;
    }
    if (has(property::permissions)) {
        m.permissions = permissions.mode;
        m.permissions_present = true;
    }
    return m;
}

void item_properties::apply_to(io::item& item) const {
    // This replaces the item's metadata as a whole; values set on it earlier are lost.
    item.metadata = metadata();
    item.store_metadata();
}

}  // namespace format::velk
