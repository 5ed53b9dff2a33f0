/*
 * Turns installer settings into one property block and stores it as an element of its own.
 * settings_bytes checks each text, adds those that are not empty and parses the finished bytes
 * once more before it returns them; write_settings passes them through the writer's begin_data and
 * end_data.
 */
#include "format/velk/writer/settings_writer.h"

#include "format/velk/writer/property_block.h"
#include "format/velk/writer/writer.h"
#include "stream/output.h"

namespace format::velk {

std::vector<std::uint8_t> settings_bytes(const installer_settings& s) {
    property_block block;
    const auto add = [&block](std::int64_t tag, const char* name, const std::string& value) {
        check_setting(name, value);
        // The check comes first, so it sees empty values too; these then leave no tag.
        if (!value.empty()) block.unknown(tag, value);
    };
    add(settings_tag::title, "title", s.title);
    add(settings_tag::message, "message", s.message);
    add(settings_tag::destination, "destination", s.destination);
    add(settings_tag::run, "run", s.run);
    // A flag without data: the tag being there means true, its absence false.
    if (s.temporary) block.unknown(settings_tag::temporary, {});
    std::vector<std::uint8_t> data = block.bytes();
    // What the reader refuses is refused here, the same way.
    (void)parse_settings(data);
    return data;
}

void write_settings(writer& out, const installer_settings& s) {
    if (s.empty()) return;
    const std::vector<std::uint8_t> data = settings_bytes(s);
    stream::output& body = out.begin_data(element_plan(kind::settings).coded({codec::crc32()}));
    body.write(data.data(), static_cast<std::uint32_t>(data.size()));
    out.end_data();
}

}  // namespace format::velk
