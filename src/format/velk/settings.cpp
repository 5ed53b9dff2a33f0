#include "format/velk/settings.h"

#include <algorithm>

#include "any/utf8_coder.h"
#include "format/exception.h"
#include "format/velk/element_header.h"
#include "format/velk/detail/bounded_output.h"
#include "format/velk/detail/reader_plumbing.h"
#include "stream/array_stream.h"
#include "stream/binary_input.h"
#include "stream/input.h"
#include "stream/vector_output.h"

namespace format::velk {

namespace {

constexpr const char* where = "format::velk::settings";

// Gives out the first bytes of its source, at most 32, and keeps them to
// give them back.
class peek_input : public stream::input {
public:
    explicit peek_input(stream::input& source) : source_(source) {}
    // Whether more than 32 bytes were asked for.
    bool cut() const noexcept { return cut_; }
    void give_back() {
        source_.unread(bytes_, count_);
        count_ = 0;
    }

protected:
    std::int32_t do_get() override {
        if (count_ == sizeof bytes_) {
            cut_ = true;
            return -1;
        }
        const std::int32_t b = source_.get();
        if (b >= 0) bytes_[count_++] = static_cast<std::uint8_t>(b);
        return b;
    }
    std::uint64_t do_position() override { return source_.position(); }

private:
    stream::input& source_;
    std::uint8_t bytes_[32];
    std::uint32_t count_ = 0;
    bool cut_ = false;
};

// Whether the next element is an active settings element; reads nothing.
// A header begins with its active bit and its kind; a kind coded in more
// than 32 bytes is none that a writer writes.
bool settings_come_next(stream::input& elements) {
    peek_input peek(elements);
    stream::binary_input bits(&peek);
    const bool settings =
        bits.read_bit() == 1 && static_cast<std::uint32_t>(read_integer(bits)) == kind::settings && !peek.cut();
    peek.give_back();
    return settings;
}

[[noreturn]] void refuse(const std::string& why) {
    throw format::exception("bad installer settings: " + why, where);
}

// Null marks an unknown tag; the end tag has no name either, as the parser handles it before
// asking.
const char* tag_name(std::int64_t tag) {
    switch (tag) {
    case settings_tag::title: return "title";
    case settings_tag::message: return "message";
    case settings_tag::destination: return "destination";
    case settings_tag::run: return "run";
    case settings_tag::temporary: return "temporary";
    default: return nullptr;
    }
}

}  // namespace

void check_setting(const char* name, const std::string& value) {
    const std::string n = name;
    if (value.size() > max_setting_length)
        refuse("the " + n + " is longer than " + std::to_string(max_setting_length) + " bytes");
    if (!any::utf8_coder::is_strict_utf8(value)) refuse("the " + n + " is not UTF-8 text");
    const bool lines = n == "message" || n == "run";
    // The unsigned type matters: bytes of 0x80 and above, which make up longer UTF-8 characters,
    // would be negative as signed char and fall below 0x20.
    for (unsigned char c : value) {
        const bool allowed = lines && (c == '\n' || c == '\t' || c == '\r');
        if ((c < 0x20 || c == 0x7F) && !allowed) refuse("the " + n + " holds a control character");
    }
    if (n == "temporary" && !value.empty()) refuse("the temporary flag holds a value");
}

installer_settings parse_settings(const std::vector<std::uint8_t>& data) {
    // The limit is 6 * (8192 + 16) = 49248 bytes, so the narrowing to 32 bits below loses nothing.
    if (data.size() > max_settings_size) refuse("too long");
    stream::array_input memory(data.data(), static_cast<std::uint32_t>(data.size()));
    stream::binary_input bits(&memory);
    installer_settings s;
    // Slots 1 to 5 are used. Other tags are refused by name before they could index this array.
    bool seen[6] = {};
    for (;;) {
        if (memory.position() >= memory.size()) refuse("the list has no end");
        const auto tag = static_cast<std::int64_t>(read_integer(bits));
        if (tag == settings_tag::end) break;
        const char* name = tag_name(tag);
        if (name == nullptr) refuse("unknown tag " + std::to_string(tag));
        if (seen[tag]) refuse(std::string("the ") + name + " comes twice");
        seen[tag] = true;
        const std::uint64_t length = read_integer(bits);
        bits.align();
        // Checked before the string is allocated, so a huge length costs no memory.
        if (length > max_setting_length) refuse(std::string("the ") + name + " is too long");
        std::string value(static_cast<std::size_t>(length), '\0');
        if (length > 0 && bits.read(value.data(), static_cast<std::uint32_t>(length)) != length)
            refuse(std::string("the ") + name + " is cut short");
        check_setting(name, value);
        switch (tag) {
        case settings_tag::title: s.title = std::move(value); break;
        case settings_tag::message: s.message = std::move(value); break;
        case settings_tag::destination: s.destination = std::move(value); break;
        case settings_tag::run: s.run = std::move(value); break;
        // Only the temporary tag can arrive here, and check_setting() has already made sure that
        // its value is empty.
        default: s.temporary = true; break;
        }
    }
    bits.align();
    // The end tag must be the last thing in the data; only the rest of its byte is skipped.
    if (memory.position() != memory.size()) refuse("bytes after the list's end");
    if (s.temporary && s.run.empty()) refuse("a temporary folder without a command");
    return s;
}

std::optional<installer_settings> read_settings(stream::input& elements, const decoding_options& decoding) {
    if (!settings_come_next(elements)) return std::nullopt;
    stream::binary_input bits(&elements);
    element_header header;
    header.read(bits, true);
    bits.align();  // the bit reader holds nothing now: the data follows on `elements`
    std::vector<std::uint8_t> data;
    // More than the settings may hold is refused as it arrives.
    bounded_output out(data, max_settings_size, "bad installer settings: too long", where);
    static const std::string no_passphrase;
    decode_element_data(header.algorithms, decoding, no_passphrase, elements, out);
    return parse_settings(data);
}

}  // namespace format::velk
