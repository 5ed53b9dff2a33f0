// What the archive says about an item beyond its bytes: the modification
// time, the Windows attribute bits, POSIX permissions and the classic Mac
// OS Finder records. io::item::store_metadata puts it on disk.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace stream {
class input;
class output;
}  // namespace stream

namespace io {

// 100-nanosecond intervals since 1601-01-01 00:00 UTC.
using file_time = std::uint64_t;
inline constexpr std::int64_t ticks_per_second = 10000000;
// 1970-01-01 00:00 UTC.
inline constexpr file_time unix_epoch = 116444736000000000ull;

namespace attribute {
inline constexpr std::uint32_t read_only = 0x1;
inline constexpr std::uint32_t hidden = 0x2;
inline constexpr std::uint32_t system = 0x4;
inline constexpr std::uint32_t directory = 0x10;
inline constexpr std::uint32_t archive = 0x20;
}  // namespace attribute

namespace mac {

// The Finder records and their parts. Numbers are big-endian in the
// archive; `read` takes the stored bytes and returns the stored size.
// Nothing writes them back, so `write` stores nothing and returns 0.
// Plain values, never used through the base: without virtual members the
// ten records in every item_metadata carry no vtable pointers to set and
// copy.
class record {
public:
    bool valid() const { return true; }
    std::uint32_t write(stream::output&) const { return 0; }
};

// A four-character code as the big-endian value of its bytes.
class os_type : public record {
public:
    os_type() = default;
    explicit os_type(std::uint32_t code) : code(code) {}
    // A missing byte raises "stream is too short" when strict, else
    // counts as 0xFF.
    std::uint32_t read(stream::input& in, bool strict);
    std::uint32_t size() const { return 4; }

    std::uint32_t code = 0x3F3F3F3F;  // "????"
};

class point : public record {
public:
    std::uint32_t read(stream::input& in, bool strict);
    std::uint32_t size() const { return 4; }

    std::uint16_t v = 0;
    std::uint16_t h = 0;
};

class rect : public record {
public:
    std::uint32_t read(stream::input& in, bool strict);
    std::uint32_t size() const { return 8; }

    std::uint16_t top = 0;
    std::uint16_t left = 0;
    std::uint16_t bottom = 0;
    std::uint16_t right = 0;
};

// FInfo: type, creator, flags, location, 2 bytes not kept.
class file_info : public record {
public:
    std::uint32_t read(stream::input& in, bool strict);
    std::uint32_t size() const { return 16; }

    os_type type;
    os_type creator;
    std::uint16_t flags = 0;
    point location;
};

// FXInfo: 8 bytes not kept, script and extended flags, comment, put-away.
class file_extended_info : public record {
public:
    std::uint32_t read(stream::input& in, bool strict);
    std::uint32_t size() const { return 16; }

    std::uint16_t script_and_flags = 0;  // script code high, extended flags low
    std::uint16_t comment = 0;
    std::uint32_t put_away = 0;
};

// DInfo: window rectangle, flags, location, 2 bytes not kept.
class folder_info : public record {
public:
    std::uint32_t read(stream::input& in, bool strict);
    std::uint32_t size() const { return 16; }

    rect window;
    std::uint16_t flags = 0;
    point location;
};

// DXInfo: scroll position, 4 bytes not kept, script and extended flags,
// comment, put-away.
class folder_extended_info : public record {
public:
    std::uint32_t read(stream::input& in, bool strict);
    std::uint32_t size() const { return 16; }

    point scroll;
    std::uint16_t script_and_flags = 0;
    std::uint16_t comment = 0;
    std::uint32_t put_away = 0;
};

}  // namespace mac

struct item_metadata {
    // Out of line: one copy of the member setup in the program.
    item_metadata();

    bool modified_present = false;
    file_time modified = unix_epoch;
    bool attributes_present = false;
    std::uint32_t attributes = 0;
    bool file_finder_info_present = false;
    mac::file_info file_info;
    mac::file_extended_info file_extended_info;
    bool folder_finder_info_present = false;
    mac::folder_info folder_info;
    mac::folder_extended_info folder_extended_info;
    // POSIX mode bits; applied only on POSIX. As `rule` says: without
    // set-id and sticky bits and always writable by the owner (a folder
    // open to its owner), or exactly the bits given.
    enum class mode_rule : std::uint8_t { writable, exact };
    bool permissions_present = false;
    std::uint32_t permissions = 0;
    mode_rule rule = mode_rule::writable;
    // The owner and group to give it (POSIX, where the process may), put
    // on before the mode: a change of owner clears set-id bits.
    bool owner_present = false;
    std::uint32_t user = 0;
    std::uint32_t group = 0;
    // Extended attributes (names with their namespace, "user.x"), put on
    // before the mode, where the system keeps them (POSIX only).
    std::vector<std::pair<std::string, std::string>> extended;
};

// The extended attributes of the entry `p` that velk keeps: the user
// namespace and the POSIX ACLs (system.posix_acl_access and _default),
// following a link unless it is asked about itself; none where the system
// or its file system keeps none (always on Windows).
std::vector<std::pair<std::string, std::string>> read_extended_attributes(const std::string& native_path,
                                                                          bool follow_links);

}  // namespace io
