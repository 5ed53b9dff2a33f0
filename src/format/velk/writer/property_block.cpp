/*
 * Collects the tagged properties of a catalog entry as closures and turns them into bits later.
 * Each setter captures its value at once and hands add() a body that will put it down, so the
 * order of the calls is the order of the stored tags. write() replays the closures and closes the
 * entry, and catalog_bytes() runs a list of entries through one bit stream into memory. Writing
 * uses nothing up, so a block can be written again.
 */
#include "format/velk/writer/property_block.h"

#include <utility>

#include "any/utf8_coder.h"
#include "format/velk/constants.h"
#include "format/velk/writer/bits_internal.h"
#include "stream/vector_output.h"

namespace format::velk {

namespace {

// The archive's form of a system text: a character above U+FFFF as its two
// surrogates, bytes that are no UTF-8 as the lone surrogates the reader's
// system turns back into them. Readers that know only the three forms
// refuse the four-byte one.
std::string archive_text(const std::string& utf8) {
    // U+1F600 comes in as four bytes and leaves as the surrogates D83D and DE00, three bytes each.
    return any::utf8_coder::encode(any::utf8_coder::from_utf8(utf8));
}

}  // namespace

// The body runs at write(), after the setter has returned, so it must own what it puts down and
// not refer to the setter's arguments.
property_block& property_block::add(std::int64_t tag, std::function<void(stream::bit_output&)> body) {
    fields_.push_back([tag, body = std::move(body)](stream::bit_output& out) {
        bits::number(out, static_cast<std::uint64_t>(tag));
        body(out);
    });
    return *this;
}

property_block& property_block::name(std::string utf8) {
    return add(property::name, [s = archive_text(utf8)](stream::bit_output& out) { bits::string(out, s); });
}

property_block& property_block::modified(std::uint64_t time) {
    return add(property::modified, [time](stream::bit_output& out) { bits::big_endian(out, time, 8); });
}

property_block& property_block::attributes(std::uint32_t value) {
    return add(property::attributes, [value](stream::bit_output& out) { bits::big_endian(out, value, 4); });
}

property_block& property_block::file_finder_info(const finder_record& record) {
    return add(property::file_finder_info, [record](stream::bit_output& out) {
        bits::bytes(out, std::string_view(reinterpret_cast<const char*>(record.data()), record.size()));
    });
}

property_block& property_block::folder_finder_info(const finder_record& record) {
    return add(property::folder_finder_info, [record](stream::bit_output& out) {
        bits::bytes(out, std::string_view(reinterpret_cast<const char*>(record.data()), record.size()));
    });
}

// One byte tells whether ids follow, then come four bytes of mode, then both ids or neither. With
// only user 501 given, the entry holds 1, the mode, 501 and a group of 0, 13 bytes in all; with
// neither id it holds 5.
property_block& property_block::permissions(std::uint32_t mode, std::optional<std::uint32_t> user,
                                            std::optional<std::uint32_t> group) {
    bool owned = user.has_value() || group.has_value();
    return add(property::permissions, [=](stream::bit_output& out) {
        bits::big_endian(out, owned ? 1 : 0, 1);
        bits::big_endian(out, mode, 4);
        if (owned) {
            bits::big_endian(out, user.value_or(0), 4);
            bits::big_endian(out, group.value_or(0), 4);
        }
    });
}

property_block& property_block::flag7(std::uint64_t value) {
    return add(property::flag7, [value](stream::bit_output& out) { bits::number(out, value); });
}

property_block& property_block::second_time(std::uint64_t time) {
    return add(property::second_time, [time](stream::bit_output& out) { bits::big_endian(out, time, 8); });
}

property_block& property_block::text9(std::string utf8) {
    return add(property::text9, [s = archive_text(utf8)](stream::bit_output& out) { bits::string(out, s); });
}

property_block& property_block::components(std::vector<std::string> utf8_names) {
    for (std::string& n : utf8_names) n = archive_text(n);
    return add(property::components, [names = std::move(utf8_names)](stream::bit_output& out) {
        // The count is aligned by itself, then each name brings its own count, alignment and
        // bytes. An empty list is just a count of 0 and the alignment.
        bits::number(out, names.size());
        bits::align(out);
        for (const std::string& n : names) bits::string(out, n);
    });
}

property_block& property_block::text11(std::string utf8) {
    return add(property::text11, [s = archive_text(utf8)](stream::bit_output& out) { bits::string(out, s); });
}

property_block& property_block::link_target(std::string utf8) { return unknown(property::link_target, archive_text(utf8)); }

property_block& property_block::hard_link(std::uint64_t file_id) {
    std::string bytes(8, '\0');
    // Most significant byte first: id 0x0102 becomes six zero bytes, then 01 and 02.
    for (int i = 0; i < 8; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(file_id >> (56 - 8 * i));
    return unknown(property::hard_link, std::move(bytes));
}

property_block& property_block::owner_name(std::string utf8) { return unknown(property::owner_name, archive_text(utf8)); }

property_block& property_block::group_name(std::string utf8) { return unknown(property::group_name, archive_text(utf8)); }

// Name and value each follow a four-byte big-endian length, so either may be empty or hold zero
// bytes. The pair a and xy takes 11 bytes: 00 00 00 01 61, then 00 00 00 02 78 79. Names are kept
// as given, without the conversion of archive_text().
property_block& property_block::extended_attributes(
    const std::vector<std::pair<std::string, std::string>>& attributes) {
    std::string bytes;
    const auto put = [&bytes](const std::string& text) {
        const auto n = static_cast<std::uint32_t>(text.size());
        for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((n >> shift) & 0xFF);
        bytes += text;
    };
    for (const auto& [name, value] : attributes) {
        put(name);
        put(value);
    }
    return unknown(property::extended_attributes, std::move(bytes));
}

// Gives the same layout as name(): tag, byte count, alignment, bytes. The count is what lets a
// reader pass over a tag it does not know.
property_block& property_block::unknown(std::int64_t tag, std::string data) {
    return add(tag, [d = std::move(data)](stream::bit_output& out) { bits::string(out, d); });
}

void property_block::write(stream::bit_output& out) const {
    for (const auto& field : fields_) field(out);
    bits::number(out, static_cast<std::uint64_t>(property::end));
    bits::align(out);
}

std::vector<std::uint8_t> property_block::bytes() const { return catalog_bytes({*this}); }

std::vector<std::uint8_t> catalog_bytes(const std::vector<property_block>& entries) {
    std::vector<std::uint8_t> data;
    stream::vector_output sink(data, 0);
    stream::bit_output out(&sink);
    for (const property_block& entry : entries) entry.write(out);
    // Every entry has aligned itself already, so no partial byte is pending here, and an empty
    // list gives empty data.
    bits::align(out);
    return data;
}

}  // namespace format::velk
