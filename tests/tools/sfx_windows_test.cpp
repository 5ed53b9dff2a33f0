// velk sfx --target=windows with its own icon, version block and execution
// level: the resulting executable read back with the tool's resource
// reader and with an independent one (wrestool, when installed), extracted
// by velk and, on Windows, run; the stub's own layout kept through a
// rebuild; bad icon files and bad values refused before anything is written.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "any/utf8_coder.h"
#include "icon_file.h"
#include "pe_bytes.h"
#include "pe_image.h"
#include "version_block.h"
#include "velk_cli.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

#ifdef VELMORA_WITHOUT_OTHER_STUB
constexpr bool has_windows_stub = windows;
#else
constexpr bool has_windows_stub = true;
#endif

void put(std::string& s, std::uint32_t v, int width) {
    for (int i = 0; i < width; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// A 32-bit bitmap as icons store it (header, colour and mask rows), or a
// PNG image (its signature is all an icon file's reader looks at).
std::string bitmap(int side, char fill) {
    std::string s;
    put(s, 40, 4);
    put(s, static_cast<std::uint32_t>(side), 4);
    put(s, static_cast<std::uint32_t>(2 * side), 4);
    put(s, 1, 2);
    put(s, 32, 2);
    s.append(24, '\0');
    s.append(static_cast<std::size_t>(side * side * 4), fill);
    s.append(static_cast<std::size_t>((side + 31) / 32 * 4 * side), '\0');
    return s;
}
const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'p');

struct icon_part {
    int side;  // 256 is stored as 0
    std::string data;
};
std::string icon_file(const std::vector<icon_part>& parts) {
    std::string s;
    put(s, 0, 2);
    put(s, 1, 2);
    put(s, static_cast<std::uint32_t>(parts.size()), 2);
    std::uint32_t at = static_cast<std::uint32_t>(6 + 16 * parts.size());
    for (const icon_part& p : parts) {
        put(s, static_cast<std::uint32_t>(p.side & 0xFF), 1);
        put(s, static_cast<std::uint32_t>(p.side & 0xFF), 1);
        put(s, 0, 2);
        put(s, 1, 2);
        put(s, 32, 2);
        put(s, static_cast<std::uint32_t>(p.data.size()), 4);
        put(s, at, 4);
        at += static_cast<std::uint32_t>(p.data.size());
    }
    for (const icon_part& p : parts) s += p.data;
    return s;
}

bytes as_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

const velk::pe::resource* find(const std::vector<velk::pe::resource>& table, std::uint16_t type) {
    for (const auto& r : table)
        if (r.type.text.empty() && r.type.id == type) return &r;
    return nullptr;
}
std::size_t count(const std::vector<velk::pe::resource>& table, std::uint16_t type) {
    return static_cast<std::size_t>(std::count_if(table.begin(), table.end(), [&](const auto& r) {
        return r.type.text.empty() && r.type.id == type;
    }));
}

std::u16string wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// What the system's loader requires of the layout, checked on the headers
// alone: sections in address order without overlap, stored back to back,
// the image size covering the last one, and the resources and relocations
// found where their directory entries say. Empty when all hold.
std::string layout_faults(const bytes& b) {
    using velk::pe::get16;
    using velk::pe::get32;
    const std::size_t pe = get32(b, 60), optional = pe + 24, table = optional + get16(b, pe + 20);
    const std::uint32_t alignment = get32(b, optional + 32);
    const std::size_t count = get16(b, pe + 6);
    std::string faults;
    std::uint32_t next_address = 0, next_raw = get32(b, table + 20), image_end = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t h = table + 40 * i;
        const std::uint32_t size = get32(b, h + 8), address = get32(b, h + 12), raw = get32(b, h + 16);
        if (address < next_address) faults += "section " + std::to_string(i) + " overlaps the one before; ";
        if (raw != 0 && get32(b, h + 20) != next_raw) faults += "section " + std::to_string(i) + " is not stored next; ";
        next_address = address + (std::max<std::uint32_t>(size, 1) + alignment - 1) / alignment * alignment;
        next_raw += raw;
        image_end = next_address;
        for (int d : {2, 5})
            if (get32(b, optional + 112 + 8 * d) == address && get32(b, optional + 112 + 8 * d + 4) > size)
                faults += "directory " + std::to_string(d) + " is larger than its section; ";
    }
    if (get32(b, optional + 56) != image_end) faults += "the image size is not the last section's end; ";
    return faults;
}

class windows_sfx : public velk_cli {
protected:
    void SetUp() override {
        if (!has_windows_stub) GTEST_SKIP() << "this velk was configured without the Windows stub";
    }
    velk::pe::image built(const std::string& name) { return velk::pe::image(as_bytes(read_file(at(name)))); }
};

// The stub as built: its checksum is the one computed here, and a rebuild
// of its own resources keeps every resource and stays a working image; a
// certificate table (a signature) is dropped with its bytes.
TEST_F(windows_sfx, a_rebuilt_stub_keeps_its_resources_checksum_and_layout) {
    ASSERT_EQ(velk({"sfx", "-q", "--target=windows", "plain.exe", "src"}).code, 0);
    velk::pe::image plain = built("plain.exe");
    const bytes stub(plain.bytes().begin(), plain.bytes().begin() + plain.end());
    const std::size_t field = velk::pe::checksum_field(stub);
    ASSERT_NE(velk::pe::get32(stub, field), 0u) << "the stub has no checksum to compare with";
    EXPECT_EQ(velk::pe::checksum(stub, field), velk::pe::get32(stub, field));

    const auto table = plain.resources();
    ASSERT_NE(find(table, velk::pe::icon_group_type), nullptr);
    ASSERT_NE(find(table, velk::pe::version_type), nullptr);
    ASSERT_NE(find(table, velk::pe::manifest_type), nullptr);

    // A signed copy: the table's offset and size in the certificate entry,
    // its bytes after the image.
    bytes signed_stub = stub;
    const std::size_t certificate = field + 48 + 4 * 8;  // 64-bit form: the directories 48 bytes after the checksum
    velk::pe::set32(signed_stub, certificate, plain.end());
    velk::pe::set32(signed_stub, certificate + 4, 16);
    signed_stub.resize(signed_stub.size() + 16, 0xCE);
    velk::pe::image rebuilt(signed_stub);
    EXPECT_TRUE(rebuilt.has_certificate());
    rebuilt.set_resources(table);
    EXPECT_FALSE(rebuilt.has_certificate());
    EXPECT_EQ(rebuilt.bytes().size(), rebuilt.end()) << "the certificate's bytes stay";
    EXPECT_EQ(layout_faults(stub), "");
    EXPECT_EQ(layout_faults(rebuilt.bytes()), "");
    EXPECT_EQ(velk::pe::checksum(rebuilt.bytes(), field), velk::pe::get32(rebuilt.bytes(), field));
    const auto again = velk::pe::image(rebuilt.bytes()).resources();
    ASSERT_EQ(again.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_TRUE(again[i].type == table[i].type && again[i].name == table[i].name) << i;
        EXPECT_EQ(again[i].language, table[i].language);
        EXPECT_EQ(again[i].code_page, table[i].code_page);
        EXPECT_EQ(again[i].data, table[i].data) << i;
    }
    // Anything else after the image would sit between it and the archive.
    EXPECT_THROW(plain.set_resources(table), velk::pe::bad_image);
}

// A resource added to the stub in each of the three places a grown tree
// can take: its own section, that section grown with the relocations moved
// behind it, and a new last section (when another section the program
// addresses follows the resources: here the relocations, once a directory
// entry points into them). Each result is read back and, on Windows, run
// with an archive after it.
TEST_F(windows_sfx, grown_resources_load_wherever_they_are_placed) {
    ASSERT_EQ(velk({"sfx", "-q", "--target=windows", "plain.exe", "src"}).code, 0);
    ASSERT_EQ(velk({"create", "-q", "plain.velk", "src"}).code, 0);
    const std::string archive = read_file(at("plain.velk"));
    velk::pe::image plain = built("plain.exe");
    const bytes stub(plain.bytes().begin(), plain.bytes().begin() + plain.end());
    const std::size_t pe = velk::pe::get32(stub, 60), sections = velk::pe::get16(stub, pe + 6);
    const std::size_t directories = pe + 24 + 112, last_header = pe + 24 + velk::pe::get16(stub, pe + 20) + 40 * (sections - 1);
    const auto original = archived_state(at("src"));
    const struct {
        const char* placement;
        std::size_t added_bytes;
        bool addressed_relocations;
        std::size_t sections;
    } cases[] = {
        {"in its own section", 100, false, sections},
        {"grown, the relocations moved", 64 << 10, false, sections},
        {"in a new last section", 64 << 10, true, sections + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.placement);
        bytes input = stub;
        if (c.addressed_relocations) {
            // The architecture entry (reserved, unused by the loader) into the relocations.
            velk::pe::set32(input, directories + 8 * 7, velk::pe::get32(input, last_header + 12));
            velk::pe::set32(input, directories + 8 * 7 + 4, 8);
        }
        velk::pe::image image(input);
        auto table = image.resources();
        table.push_back({{10, {}}, {99, {}}, 0x409, 0, bytes(c.added_bytes, 0xA5)});
        image.set_resources(table);
        const bytes& out = image.bytes();
        EXPECT_EQ(layout_faults(out), "");
        EXPECT_EQ(velk::pe::get16(out, pe + 6), c.sections);
        EXPECT_EQ(velk::pe::checksum(out, velk::pe::checksum_field(out)), velk::pe::get32(out, velk::pe::checksum_field(out)));
        const auto again = velk::pe::image(out).resources();
        ASSERT_EQ(again.size(), table.size());
        ASSERT_NE(find(again, 10), nullptr);
        EXPECT_EQ(find(again, 10)->data, table.back().data);
        if (!windows) continue;
        const std::string name = "placed" + std::to_string(&c - cases) + ".exe";
        write_file(at(name), std::string(out.begin(), out.end()) + archive);
        fs::create_directories(at(name + ".run"));
        result r = run(at(name + ".run"), native(at(name).string()), {"-q"});
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_EQ(archived_state(at(name + ".run") / "src"), original);
    }
}

// Every image of a three-image icon, every version key and the execution
// level, in a stub whose resources outgrow their place (the relocations
// move behind them): read back, extracted, and on Windows run.
TEST_F(windows_sfx, icon_version_block_and_execution_level_reach_the_executable) {
    const std::vector<icon_part> parts = {{16, bitmap(16, '\x11')}, {48, bitmap(48, '\x22')}, {256, png}};
    write_file(at("app.ico"), icon_file(parts));
    const struct {
        const char* key;
        std::string value;
    } keys[] = {
        // The test's command line reaches a Windows velk in the ANSI code
        // page: the non-ASCII text only where it arrives as UTF-8.
        {"ProductName", "Acme Tools"},          {"CompanyName", windows ? "Acme Ltd" : "Acme \xc3\x9cmlaut Ltd"},
        {"FileDescription", "Acme installer"},  {"FileVersion", "1.2.3.4"},
        {"ProductVersion", "5.6"},              {"LegalCopyright", "(c) 2026 Acme"},
        {"LegalTrademarks", "Acme(tm)"},        {"InternalName", "acme-setup"},
        {"OriginalFilename", "acme-setup.exe"}, {"Comments", "a=b, with an equals sign"},
    };
    std::vector<std::string> words = {"sfx", "-q", "--target=windows", "--icon=app.ico", "--admin"};
    for (const auto& k : keys) words.insert(words.end(), {"--version-info", std::string(k.key) + "=" + k.value});
    words.insert(words.end(), {"setup.exe", "src"});
    result s = velk(words);
    ASSERT_EQ(s.code, 0) << s.err;
    EXPECT_EQ(s.err, "");

    velk::pe::image image = built("setup.exe");
    EXPECT_EQ(layout_faults(image.bytes()), "");
    const auto table = image.resources();
    const velk::pe::resource* group = find(table, velk::pe::icon_group_type);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->name.text, u"ICON") << "the group keeps the name the stub loads it by";
    const auto entries = velk::pe::read_icon_group(group->data);
    ASSERT_EQ(entries.size(), parts.size());
    EXPECT_EQ(count(table, velk::pe::icon_type), parts.size()) << "the stub's own image is gone";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(entries[i].width, parts[i].side & 0xFF);
        EXPECT_EQ(entries[i].size, parts[i].data.size());
        auto icon = std::find_if(table.begin(), table.end(), [&](const auto& r) {
            return r.type.id == velk::pe::icon_type && r.name.text.empty() && r.name.id == entries[i].id;
        });
        ASSERT_NE(icon, table.end()) << "image " << i;
        EXPECT_EQ(icon->data, as_bytes(parts[i].data)) << "image " << i;
    }

    const auto version = velk::pe::read_version(find(table, velk::pe::version_type)->data);
    for (const auto& k : keys) {
        const auto text = velk::pe::version_text(version, wide(k.key));
        ASSERT_TRUE(text) << k.key;
        EXPECT_EQ(*text, any::utf8_coder::from_utf8(k.value).wide()) << k.key;
    }
    EXPECT_EQ(velk::pe::fixed_version(version, velk::pe::version_field::file), (velk::pe::version_number{{1, 2, 3, 4}}));
    EXPECT_EQ(velk::pe::fixed_version(version, velk::pe::version_field::product), (velk::pe::version_number{{5, 6, 0, 0}}));
    const auto& manifest = find(table, velk::pe::manifest_type)->data;
    const std::string manifest_text(manifest.begin(), manifest.end());
    EXPECT_NE(manifest_text.find("level=\"requireAdministrator\""), std::string::npos) << manifest_text;
    EXPECT_EQ(manifest_text.find("asInvoker"), std::string::npos);

    // The archive follows the edited image, where the stub looks for it.
    ASSERT_EQ(velk({"create", "-q", "plain.velk", "src"}).code, 0);
    const std::string file = read_file(at("setup.exe"));
    EXPECT_EQ(file.substr(image.end(), 7), read_file(at("plain.velk")).substr(0, 7)) << "no archive at the image's end";
    EXPECT_EQ(velk({"test", "-q", "setup.exe"}).code, 0);
    const auto original = archived_state(at("src"));
    ASSERT_EQ(velk({"extract", "-q", "setup.exe", "-o", "out"}).code, 0);
    EXPECT_EQ(archived_state(at("out") / "src"), original);

    if (windows) {
        fs::create_directories(at("run"));
        result r = run(at("run"), native(at("setup.exe").string()), {"-q"});
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_EQ(archived_state(at("run") / "src"), original);
    } else {
        result l = run(work(), "wrestool", {"-l", "setup.exe"});
        if (l.code == 127) GTEST_SKIP() << "wrestool (icoutils) is not installed: no independent reading";
        ASSERT_EQ(l.code, 0) << l.err;
        for (std::size_t i = 0; i < parts.size(); ++i)
            EXPECT_NE(l.out.find("--type=3 --name=" + std::to_string(entries[i].id) + " --language=1033 [type=icon offset=") ,
                      std::string::npos) << l.out;
        EXPECT_NE(l.out.find("--type=14 --name='ICON' --language=1033 [type=group_icon"), std::string::npos) << l.out;
        for (const icon_part& p : parts)
            EXPECT_NE(l.out.find("size=" + std::to_string(p.data.size()) + "]"), std::string::npos) << l.out;
        result v = run(work(), "wrestool", {"-x", "--raw", "--type=16", "setup.exe"});
        ASSERT_EQ(v.code, 0) << v.err;
        for (const char* text : {"ProductName", "Acme Tools", "acme-setup.exe"}) {
            std::string utf16;
            for (const char* c = text; *c; ++c) utf16 += std::string{*c, '\0'};
            EXPECT_NE(v.out.find(utf16), std::string::npos) << text;
        }
        result m = run(work(), "wrestool", {"-x", "--raw", "--type=24", "setup.exe"});
        EXPECT_NE(m.out.find("level=\"requireAdministrator\""), std::string::npos) << m.out;
    }
}

// A change that fits the stub's resource section, the name warning, and
// what is refused before anything is written.
TEST_F(windows_sfx, small_changes_fit_and_bad_values_are_refused) {
    result s = velk({"sfx", "-q", "--target=windows", "--version-info=productname=Tiny", "setup", "src"});
    ASSERT_EQ(s.code, 0) << s.err;
    EXPECT_NE(s.err.find("setup: the name does not end in .exe"), std::string::npos) << s.err;
    velk::pe::image image = built("setup");
    EXPECT_EQ(layout_faults(image.bytes()), "");
    const auto version = velk::pe::read_version(find(image.resources(), velk::pe::version_type)->data);
    EXPECT_EQ(velk::pe::version_text(version, u"ProductName").value_or(u""), u"Tiny");
    EXPECT_EQ(velk::pe::version_text(version, u"InternalName").value_or(u""), u"velk-sfx") << "keys not given stay";
    EXPECT_EQ(velk({"test", "-q", "setup"}).code, 0);

    write_file(at("text.ico"), "just some text, not an icon");
    std::string cursor = icon_file({{16, bitmap(16, 'c')}});
    cursor[2] = 2;
    write_file(at("cursor.ico"), cursor);
    write_file(at("empty.ico"), icon_file({}));
    std::string outside = icon_file({{16, bitmap(16, 'o')}});
    write_file(at("outside.ico"), outside.substr(0, outside.size() - 10));
    write_file(at("unknown.ico"), icon_file({{16, std::string(64, 'u')}}));
    write_file(at("short.ico"), icon_file({{16, bitmap(16, 's')}, {32, bitmap(32, 't')}}).substr(0, 20));
    const struct {
        std::vector<std::string> words;
        int code;
        std::string message;
    } refused[] = {
        {{"--icon=text.ico"}, 1, "text.ico: not an icon file"},
        {{"--icon=cursor.ico"}, 1, "cursor.ico: a cursor file, not an icon file"},
        {{"--icon=empty.ico"}, 1, "empty.ico: the icon file holds no image"},
        {{"--icon=outside.ico"}, 1, "outside.ico: image 1 of 1 lies outside the icon file"},
        {{"--icon=unknown.ico"}, 1, "unknown.ico: image 1 of 1 is neither a bitmap nor a PNG image"},
        {{"--icon=short.ico"}, 1, "short.ico: the icon file is cut short"},
        {{"--icon=missing.ico"}, 1, "missing.ico"},
        {{"--version-info=Vendor=x"}, 2, "Vendor is not a version key (ProductName, CompanyName,"},
        {{"--version-info", "ProductName"}, 2, "--version-info takes KEY=VALUE, not ProductName"},
        {{"--version-info=FileVersion=1.2.x"}, 2, "FileVersion must be a dotted version"},
        {{"--version-info=ProductVersion=1.2.3.4.5"}, 2, "ProductVersion must be a dotted version"},
        {{"--version-info=FileVersion=65536"}, 2, "FileVersion must be a dotted version"},
        {{"--target=linux", "--admin"}, 2, "belong to Windows self-extractors"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> words = {"sfx", "-q"};
        if (c.words.front() != "--target=linux") words.push_back("--target=windows");
        words.insert(words.end(), c.words.begin(), c.words.end());
        words.insert(words.end(), {"refused.exe", "src"});
        result e = velk(words);
        EXPECT_EQ(e.code, c.code) << c.message << ": " << e.err;
        EXPECT_NE(e.err.find(c.message), std::string::npos) << e.err;
        EXPECT_FALSE(fs::exists(at("refused.exe"))) << c.message;
    }
    result plain = velk({"create", "--icon=text.ico", "a.velk", "src"});
    EXPECT_EQ(plain.code, 2);
    EXPECT_NE(plain.err.find("belong to Windows self-extractors"), std::string::npos) << plain.err;
}

}  // namespace
}  // namespace velmora::test
