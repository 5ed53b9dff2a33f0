#include "format/velk/settings.h"

#include <algorithm>

#include "format/exception.h"
#include "format/velk/element_header.h"
#include "format/velk/detail/reader_plumbing.h"
#include "format/velk/tree.h"
#include "stream/array_stream.h"
#include "stream/binary_input.h"
#include "stream/vector_output.h"

namespace format::velk {

namespace {

constexpr const char* where = "format::velk::settings";

[[noreturn]] void refuse(const std::string& why) {
    throw format::exception("bad installer settings: " + why, where);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t code = 0, least = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1, code = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, code = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, code = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            code = code << 6 | (d & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

// A memory sink that refuses more than the settings may hold, so that
// compressed data cannot fill memory.
class bounded_output : public stream::vector_output {
public:
    explicit bounded_output(std::vector<std::uint8_t>& data) : vector_output(data, 0) {}
    using vector_output::write;
    void write(const void* buffer, std::uint32_t count) override {
        admit(count);
        vector_output::write(buffer, count);
    }
    void put(std::uint8_t byte) override {
        admit(1);
        vector_output::put(byte);
    }
    void resize(std::uint64_t size) override {
        if (size > max_settings_size) refuse("too long");
        vector_output::resize(size);
    }
    void copy_from(stream::input& source) override {
        const std::uint64_t size = source.size();
        if (size != stream::unknown_size && size - std::min(size, source.position()) > max_settings_size)
            refuse("too long");
        vector_output::copy_from(source);
    }

private:
    void admit(std::uint64_t count) {
        if (count > max_settings_size - std::min<std::uint64_t>(max_settings_size, position())) refuse("too long");
    }
};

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
    if (!is_utf8(value)) refuse("the " + n + " is not UTF-8 text");
    const bool lines = n == "message" || n == "run";
    for (unsigned char c : value) {
        const bool allowed = lines && (c == '\n' || c == '\t' || c == '\r');
        if ((c < 0x20 || c == 0x7F) && !allowed) refuse("the " + n + " holds a control character");
    }
    if (n == "temporary" && !value.empty()) refuse("the temporary flag holds a value");
}

installer_settings parse_settings(const std::vector<std::uint8_t>& data) {
    if (data.size() > max_settings_size) refuse("too long");
    stream::array_input memory(data.data(), static_cast<std::uint32_t>(data.size()));
    stream::binary_input bits(&memory);
    installer_settings s;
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
        default: s.temporary = true; break;
        }
    }
    bits.align();
    if (memory.position() != memory.size()) refuse("bytes after the list's end");
    if (s.temporary && s.run.empty()) refuse("a temporary folder without a command");
    return s;
}

std::optional<installer_settings> read_settings(tree& archive) {
    stream::binary_input bits(&archive.archive_stream());
    element_header header;
    header.read(bits, true);
    if (header.kind != kind::settings || !header.active || header.at_end) return std::nullopt;
    bits.align();
    std::vector<std::uint8_t> data;
    bounded_output out(data);
    static const std::string no_passphrase;
    decode_element_data(header.algorithms, no_passphrase, *bits.attached(), out);
    return parse_settings(data);
}

std::vector<std::string> describe(const installer_settings& s) {
    std::vector<std::string> lines;
    if (!s.title.empty()) lines.push_back("title: " + s.title);
    if (!s.message.empty()) lines.push_back("message: " + s.message);
    if (!s.destination.empty()) lines.push_back("destination: " + s.destination);
    if (!s.run.empty()) lines.push_back("run: " + s.run);
    if (s.temporary) lines.push_back("temporary: yes");
    return lines;
}

}  // namespace format::velk
