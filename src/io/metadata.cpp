/*
 * Reads big-endian Mac file and folder records from a stream, field by field, so the order of the
 * statements is the stored layout. Larger records read their nested ones in place, and each read
 * returns size(). Of the `strict` flags, only the one given to os_type::read has an effect.
 */
#include "io/metadata.h"

#include "io/exception.h"
#include "stream/big_endian.h"

namespace io::mac {

namespace {
std::uint16_t read_u16(stream::input& in) { return stream::big_endian_input(&in).read_u16(); }
std::uint32_t read_u32(stream::input& in) { return stream::big_endian_input(&in).read_u32(); }

// The common end of both extended records.
void read_script_comment_put_away(stream::input& in, std::uint16_t& script, std::uint16_t& comment,
                                  std::uint32_t& put_away) {
    script = read_u16(in);
    comment = read_u16(in);
    put_away = read_u32(in);
}
}  // namespace

// The first byte ends up highest: "TEXT" gives 0x54455854. When not strict, missing bytes count as
// 0xFF, so "TE" alone gives 0x5445FFFF. `code` is set last and keeps its old value if this raises.
std::uint32_t os_type::read(stream::input& in, bool strict) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        std::int32_t b = in.get();
        if (b < 0) {
            if (strict) throw io::exception("stream is too short", "io::mac::os_type", 0);
            b = 0xFF;
        }
        value = (value << 8) | static_cast<std::uint32_t>(b);
    }
    code = value;
    return size();
}

std::uint32_t point::read(stream::input& in, bool) {
    v = read_u16(in);
    h = read_u16(in);
    return size();
}

std::uint32_t rect::read(stream::input& in, bool) {
    top = read_u16(in);
    left = read_u16(in);
    bottom = read_u16(in);
    right = read_u16(in);
    return size();
}

// Type and creator are read strictly whatever the caller asks, so a stream ending inside them
// raises. The record takes 4 + 4 + 2 + 4 + 2 = 16 bytes; the skipped two must be consumed to leave
// the stream at the next record.
std::uint32_t file_info::read(stream::input& in, bool strict) {
    type.read(in, true);
    creator.read(in, true);
    flags = read_u16(in);
    location.read(in, strict);
    in.skip(2);
    return size();
}

std::uint32_t file_extended_info::read(stream::input& in, bool) {
    in.skip(8);
    read_script_comment_put_away(in, script_and_flags, comment, put_away);
    return size();
}

std::uint32_t folder_info::read(stream::input& in, bool strict) {
    window.read(in, strict);
    flags = read_u16(in);
    location.read(in, strict);
    in.skip(2);
    return size();
}

// Also 16 bytes: 4 for the scroll point, 4 skipped, then the shared end of 8.
std::uint32_t folder_extended_info::read(stream::input& in, bool strict) {
    scroll.read(in, strict);
    in.skip(4);
    read_script_comment_put_away(in, script_and_flags, comment, put_away);
    return size();
}

}  // namespace io::mac

namespace io {

item_metadata::item_metadata() = default;

}  // namespace io
