#include "sfx_windows.h"

#include <algorithm>
#include <set>

#include "any/utf8_coder.h"
#include "icon_file.h"
#include "io/exception.h"
#include "io/file_system.h"
#include "io/fork.h"
#include "io/item.h"
#include "io/path.h"
#include "pe_image.h"
#include "tool.h"
#include "version_block.h"

namespace velk {

using pe::resource;
using pe::resource_key;

const char* const version_keys[] = {"ProductName", "CompanyName", "FileDescription", "FileVersion", "ProductVersion",
                                    "LegalCopyright", "LegalTrademarks", "InternalName", "OriginalFilename",
                                    "Comments", nullptr};

namespace {

std::u16string wide(const std::string& utf8) { return any::utf8_coder::from_utf8(utf8).wide(); }

bool same_ascii(std::string a, std::string b) {
    auto lower = [](std::string& s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    };
    lower(a);
    lower(b);
    return a == b;
}

std::string key_list() {
    std::string s;
    for (const char* const* k = version_keys; *k; ++k) s += std::string(s.empty() ? "" : ", ") + *k;
    return s;
}

std::vector<std::uint8_t> whole_file(const std::string& name) {
    io::file f(io::from_native(name));
    f.data().open();
    std::vector<std::uint8_t> bytes;
    try {
        std::uint8_t buffer[1 << 14];
        while (std::uint32_t n = f.data().read(buffer, sizeof buffer)) {
            bytes.insert(bytes.end(), buffer, buffer + n);
            if (bytes.size() > (64u << 20)) throw tool_error{name + ": too large for an icon file"};
        }
    } catch (...) {
        f.data().close(false);
        throw;
    }
    f.data().close(false);
    return bytes;
}

// Replaces the first icon group (the one the system shows for the file)
// and the icons only it uses with `images`.
void replace_icon(std::vector<resource>& table, const std::vector<pe::icon_image>& images) {
    auto is = [](const resource& r, std::uint16_t type) { return r.type.text.empty() && r.type.id == type; };
    std::vector<resource>::iterator group = table.end();
    for (auto it = table.begin(); it != table.end(); ++it)
        if (is(*it, pe::icon_group_type) && (group == table.end() || it->name.before(group->name))) group = it;
    resource_key name{1, {}};
    std::uint16_t language = 0x409;
    std::set<std::uint16_t> dropped, kept;
    if (group != table.end()) {
        name = group->name;
        language = group->language;
        for (const pe::icon_group_entry& e : pe::read_icon_group(group->data)) dropped.insert(e.id);
        for (const resource& r : table)
            if (is(r, pe::icon_group_type) && &r != &*group)
                for (const pe::icon_group_entry& e : pe::read_icon_group(r.data)) kept.insert(e.id);
        table.erase(group);
    }
    std::erase_if(table, [&](const resource& r) {
        return is(r, pe::icon_type) && r.name.text.empty() && dropped.count(r.name.id) && !kept.count(r.name.id);
    });
    std::set<std::uint16_t> used;
    for (const resource& r : table)
        if (is(r, pe::icon_type) && r.name.text.empty()) used.insert(r.name.id);
    std::vector<std::uint16_t> ids;
    for (std::uint16_t id = 1; ids.size() < images.size(); ++id) {
        if (id == 0) throw pe::bad_image("no icon numbers are left for the images");
        if (!used.count(id)) ids.push_back(id);
    }
    auto add = [&](std::uint16_t type, resource_key key, std::vector<std::uint8_t> data) {
        resource r;
        r.type.id = type;
        r.name = std::move(key);
        r.language = language;
        r.data = std::move(data);
        table.push_back(std::move(r));
    };
    for (std::size_t i = 0; i < images.size(); ++i) add(pe::icon_type, resource_key{ids[i], {}}, images[i].data);
    add(pe::icon_group_type, name, pe::icon_group(images, ids));
}

resource& only(std::vector<resource>& table, std::uint16_t type, const char* what) {
    for (resource& r : table)
        if (r.type.text.empty() && r.type.id == type) return r;
    throw pe::bad_image(std::string("the stub has no ") + what);
}

void set_version(std::vector<resource>& table, const windows_stub_settings& s) {
    resource& r = only(table, pe::version_type, "version block");
    pe::version_node root = pe::read_version(r.data);
    for (const auto& [key, value] : s.version) {
        pe::set_version_text(root, key, value);
        if (key == u"FileVersion" || key == u"ProductVersion") {
            const auto number = pe::parse_version_number(any::utf8_coder::to_utf8(any::string(value)));
            pe::set_fixed_version(root, key == u"FileVersion" ? pe::version_field::file : pe::version_field::product,
                                  *number);
        }
    }
    r.data = pe::write_version(root);
}

// The manifest's requestedExecutionLevel becomes requireAdministrator.
void require_administrator(std::vector<resource>& table) {
    resource& r = only(table, pe::manifest_type, "manifest");
    std::string text(r.data.begin(), r.data.end());
    const std::size_t element = text.find("<requestedExecutionLevel");
    const std::size_t close = element == std::string::npos ? element : text.find('>', element);
    std::size_t level = element == std::string::npos ? element : text.find(" level=", element);
    if (level == std::string::npos || level > close) throw pe::bad_image("the stub's manifest states no execution level");
    level += 7;
    const char quote = text[level];
    const std::size_t end = text.find(quote, level + 1);
    if ((quote != '"' && quote != '\'') || end == std::string::npos || end > close)
        throw pe::bad_image("the stub's manifest states no execution level");
    text.replace(level + 1, end - level - 1, "requireAdministrator");
    r.data.assign(text.begin(), text.end());
}

}  // namespace

windows_stub_settings read_windows_stub_settings(const arguments& args, bool windows_sfx) {
    windows_stub_settings s;
    s.admin = args.has("admin");
    if (auto icon = args.value("icon")) {
        if (icon->empty()) throw usage_error{"--icon is empty"};
        s.icon = *icon;
    }
    for (const std::string& item : args.values("version-info")) {
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos) throw usage_error{"--version-info takes KEY=VALUE, not " + item};
        const std::string key = item.substr(0, equals), value = item.substr(equals + 1);
        const char* const* known = version_keys;
        while (*known && !same_ascii(*known, key)) ++known;
        if (!*known) throw usage_error{"--version-info: " + key + " is not a version key (" + key_list() + ")"};
        if (!any::utf8_coder::is_strict_utf8(value)) throw usage_error{"--version-info: the " + key + " is not UTF-8 text"};
        if (std::string(*known).ends_with("Version") && !pe::parse_version_number(value))
            throw usage_error{"--version-info: " + std::string(*known) + " must be a dotted version of up to four numbers, each up to 65535 (1.2.3.4), not " + value};
        std::u16string k = wide(*known);
        std::erase_if(s.version, [&](const auto& kv) { return kv.first == k; });
        s.version.emplace_back(std::move(k), wide(value));
    }
    if (!s.empty() && !windows_sfx)
        throw usage_error{"--icon, --version-info and --admin belong to Windows self-extractors (velk sfx --target=windows)"};
    return s;
}

std::vector<std::uint8_t> edited_windows_stub(std::span<const std::uint8_t> stub, const windows_stub_settings& s) {
    std::vector<pe::icon_image> images;
    if (!s.icon.empty()) {
        try {
            images = pe::read_icon_file(whole_file(s.icon));
        } catch (const pe::bad_image& e) {
            throw tool_error{s.icon + ": " + e.what()};
        } catch (const io::exception& e) {
            throw tool_error{s.icon + ": " + e.what()};
        }
    }
    try {
        pe::image image(stub);
        if (image.has_certificate())
            say("the Windows stub is signed: its signature is removed, as changing its resources breaks it");
        std::vector<resource> table = image.resources();
        if (!images.empty()) replace_icon(table, images);
        if (!s.version.empty()) set_version(table, s);
        if (s.admin) require_administrator(table);
        image.set_resources(table);
        return image.bytes();
    } catch (const pe::bad_image& e) {
        throw tool_error{std::string("cannot change the Windows stub's resources: ") + e.what()};
    }
}

std::vector<std::uint8_t> prepare_stub(const arguments& args, bool sfx, std::span<const std::uint8_t> stub) {
    const bool windows = sfx && stub.size() >= 2 && stub[0] == 'M' && stub[1] == 'Z';
    const windows_stub_settings s = read_windows_stub_settings(args, windows);
    if (windows && !args.operands().empty()) {
        const std::string& output = args.operands().front();
        if (output.size() < 4 || !same_ascii(output.substr(output.size() - 4), ".exe"))
            say(output + ": the name does not end in .exe, so Windows will not run it as a program");
    }
    if (s.empty()) {
        // A signed stub is edited even so: its certificate table would sit
        // where the archive is looked for, and the archive breaks the
        // signature anyway.
        if (!windows) return {};
        try {
            if (!pe::image(stub).has_certificate()) return {};
        } catch (const pe::bad_image&) {
            return {};
        }
    }
    return edited_windows_stub(stub, s);
}

}  // namespace velk
