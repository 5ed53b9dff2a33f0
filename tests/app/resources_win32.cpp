// The Windows stub's resources and imports, read from the built executable:
// each dialog template control by control (id, class, text, place and
// style), the icon, the manifest, the version block, and only system
// libraries imported.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/resources/resource.h"
#include "sfx_fixture.h"
#include "support/temp_dir.h"

namespace velmora::test {
namespace {

// Maps the stub as plain data, so that its entry point doesn't run and its imports aren't loaded;
// the tests read the executable without starting it. The object owns the handle: each test keeps
// one as a local and never copies it, as the destructor frees it.
class module {
public:
    // A failed load leaves the handle null. The tests assert get() before they call resource(),
    // because FindResourceW with a null module searches the test program itself.
    module() : h_(LoadLibraryExW(stub_path().wstring().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
    ~module() {
        if (h_) FreeLibrary(h_);
    }
    HMODULE get() const { return h_; }

    // The resource's bytes, empty when there is none.
    std::string resource(const wchar_t* name, const wchar_t* type) const {
        HRSRC r = FindResourceW(h_, name, type);
        if (!r) return {};
        HGLOBAL g = LoadResource(h_, r);
        // The locked pointer belongs to the module and needs no release. The bytes are copied with
        // an explicit size, since resources hold zero bytes, and the string stays valid once the
        // module is freed.
        return std::string(static_cast<const char*>(LockResource(g)), SizeofResource(h_, r));
    }

private:
    HMODULE h_;
};

// Reads a DLGTEMPLATEEX.
class template_reader {
public:
    // Keeps its own copy of the bytes and a cursor that starts at the template's first byte. Every
    // read moves the cursor, so callers must read even the fields they don't want.
    explicit template_reader(std::string bytes) : b_(std::move(bytes)) {}

    // Copies the two bytes with memcpy, so the offset needs no alignment. Past the end the result
    // is 0 and the cursor still advances: a truncated template ends the string loops and makes
    // done() true.
    std::uint16_t word() {
        std::uint16_t v = 0;
        if (at_ + 2 <= b_.size()) std::memcpy(&v, b_.data() + at_, 2);
        at_ += 2;
        return v;
    }
    std::uint32_t dword() {
        // The low word is read in a statement of its own, because the operands of | have no fixed
        // order of evaluation. Words 0x0001 then 0x5000 give 0x50000001.
        std::uint32_t low = word();
        return low | (static_cast<std::uint32_t>(word()) << 16);
    }
    // Reads up to and including the zero word that ends the string. An empty string still takes
    // one word.
    std::wstring text() {
        std::wstring s;
        while (std::uint16_t c = word()) s += static_cast<wchar_t>(c);
        return s;
    }
    // A name or an ordinal (shown as "#n").
    std::wstring name_or_ordinal() {
        // The first word picks the form: 0 is an empty field, 0xFFFF announces an ordinal in the
        // next word (0xFFFF, 0x0080 gives "#128"), and anything else is already the first
        // character of a name, so it has to start the string.
        std::uint16_t first = word();
        if (first == 0) return {};
        if (first == 0xFFFF) return L"#" + std::to_wstring(word());
        std::wstring s(1, static_cast<wchar_t>(first));
        while (std::uint16_t c = word()) s += static_cast<wchar_t>(c);
        return s;
    }
    // Rounds the cursor up to a multiple of four, counted from the start of the template: 26
    // becomes 28, and 28 stays.
    void align() { at_ = (at_ + 3) & ~std::size_t{3}; }
    bool done() const { return at_ >= b_.size(); }

private:
    std::string b_;
    std::size_t at_ = 0;
};

// One control, both as parsed and as expected. The tables below fill it by position, so the order
// of the fields matters, and the defaulted == compares each of them.
struct item_template {
    std::uint32_t id;
    std::wstring class_name;  // lower case
    std::wstring text;
    short x, y, cx, cy;
    std::uint32_t style;
    std::uint32_t ex_style;
    bool operator==(const item_template&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it when a comparison fails. The wide
// strings are narrowed character by character, which suits the ASCII texts here. std::hex sticks
// to the stream, hence the std::dec at the end.
void PrintTo(const item_template& t, std::ostream* os) {
    *os << "id " << t.id << " class " << std::string(t.class_name.begin(), t.class_name.end()) << " text \""
        << std::string(t.text.begin(), t.text.end()) << "\" at " << t.x << "," << t.y << " " << t.cx << "x" << t.cy
        << std::hex << " style 0x" << t.style << " extended 0x" << t.ex_style << std::dec;
}

struct dialog_template {
    std::uint32_t style;
    short x, y, cx, cy;
    std::wstring caption;
    std::uint16_t points;
    std::wstring font;
    std::vector<item_template> items;
};

// Reads the fields strictly in the order of the format; the discarded reads keep the cursor in
// step. The header is checked with EXPECT, as GoogleTest's ASSERT macros can't be used in a
// function that returns a value.
dialog_template parse(const std::string& bytes) {
    template_reader r(bytes);
    dialog_template d{};
    EXPECT_EQ(r.word(), 1);       // version
    EXPECT_EQ(r.word(), 0xFFFF);  // extended template
    r.dword();                    // help id
    r.dword();                    // extended style
    d.style = r.dword();
    std::uint16_t count = r.word();
    d.x = static_cast<short>(r.word());
    d.y = static_cast<short>(r.word());
    d.cx = static_cast<short>(r.word());
    d.cy = static_cast<short>(r.word());
    r.name_or_ordinal();  // menu
    r.name_or_ordinal();  // class
    d.caption = r.text();
    // The font fields are present only with this style bit. Reading them without it would take the
    // first control's bytes for a font.
    if (d.style & DS_SETFONT) {
        d.points = r.word();
        r.word();  // weight
        r.word();  // italic, character set
        d.font = r.text();
    }
    // Stops early when the data runs out, whatever the count says; the caller's comparison of the
    // number of items then fails.
    for (std::uint16_t i = 0; i < count && !r.done(); ++i) {
        // Each control starts on a four-byte boundary, while the strings before it may end on any
        // even offset.
        r.align();
        item_template t{};
        r.dword();  // help id
        t.ex_style = r.dword();
        t.style = r.dword();
        t.x = static_cast<short>(r.word());
        t.y = static_cast<short>(r.word());
        t.cx = static_cast<short>(r.word());
        t.cy = static_cast<short>(r.word());
        // The extended template stores a 32-bit id, so a control with the id -1 reads as
        // 0xFFFFFFFF, the value used in the tables.
        t.id = r.dword();
        t.class_name = r.name_or_ordinal();
        // The predefined classes may be stored as ordinals or as names.
        if (t.class_name == L"#128") t.class_name = L"button";
        if (t.class_name == L"#129") t.class_name = L"edit";
        if (t.class_name == L"#130") t.class_name = L"static";
        // Windows ignores case in class names, so "Button" and "button" must compare equal.
        for (wchar_t& c : t.class_name) c = static_cast<wchar_t>(std::towlower(c));
        t.text = r.name_or_ordinal();
        // The size of the control's creation data in bytes, hence the step of two for each word: 4
        // skips two words.
        std::uint16_t extra = r.word();
        for (std::uint16_t k = 0; k < extra; k += 2) r.word();
        d.items.push_back(t);
    }
    return d;
}

// Part of each control's style in the tables. Styles are compared as whole values, so a row must
// list every bit the template holds.
constexpr std::uint32_t child = WS_CHILD | WS_VISIBLE;
// The system's dialog font (DS_SHELLFONT: DS_SETFONT | DS_FIXEDSYS).
constexpr std::uint32_t dialog_style =
    DS_MODALFRAME | DS_CENTER | DS_SETFONT | DS_FIXEDSYS | WS_POPUP | WS_CAPTION | WS_SYSMENU;

// The controls in tab order: what to fill in, then OK left of Cancel.
TEST(stub_resources, dialog_templates_are_exactly_the_dialogs) {
    module m;
    ASSERT_TRUE(m.get());
    // Only what differs between the dialogs is listed. The position, width, caption and font are
    // the same for all of them and are checked in the loop below.
    struct {
        const wchar_t* name;
        std::uint32_t style;
        std::int16_t height;
        std::vector<item_template> items;
    } dialogs[] = {
        {L"DESTINATION", dialog_style, 60,
         {
             {VELMORA_IDC_EXTRACT_TO, L"static", L"Extract to:", 8, 8, 60, 8, child | SS_LEFT | WS_GROUP, 0},
             {VELMORA_IDC_DESTINATION, L"edit", L"", 8, 21, 228, 12, child | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
             {VELMORA_IDC_BROWSE, L"button", L"&Browse", 244, 20, 50, 14, child | BS_PUSHBUTTON | WS_TABSTOP, 0},
             {IDOK, L"button", L"OK", 188, 40, 50, 14, child | BS_DEFPUSHBUTTON | WS_TABSTOP, 0},
             {IDCANCEL, L"button", L"Cancel", 244, 40, 50, 14, child | BS_PUSHBUTTON | WS_TABSTOP, 0},
         }},
        {L"PASSPHRASE", dialog_style, 72,
         {
             {0xFFFFFFFF, L"static", L"Enter the passphrase:", 8, 8, 200, 8, child | SS_LEFT | WS_GROUP, 0},
             {VELMORA_IDC_PASSPHRASE, L"edit", L"", 8, 21, 284, 12,
              child | WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, 0},
             {VELMORA_IDC_WRONG, L"static", L"The passphrase is wrong.", 8, 37, 284, 8, child | SS_LEFT | SS_NOPREFIX, 0},
             {IDOK, L"button", L"OK", 188, 52, 50, 14, child | BS_DEFPUSHBUTTON | WS_TABSTOP, 0},
             {IDCANCEL, L"button", L"Cancel", 244, 52, 50, 14, child | BS_PUSHBUTTON | WS_TABSTOP, 0},
         }},
        {L"OVERWRITE", dialog_style, 82,
         {
             {VELMORA_IDC_QUESTION_ICON, L"static", L"", 8, 8, 21, 20, child | SS_ICON, 0},
             {VELMORA_IDC_QUESTION, L"static", L"", 36, 8, 256, 8, child | SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_PATHELLIPSIS, 0},
             {VELMORA_IDC_FULL_PATH, L"edit", L"", 36, 19, 256, 10, child | ES_READONLY | ES_AUTOHSCROLL, 0},
             {0xFFFFFFFF, L"static", L"Existing file:", 36, 34, 62, 8, child | SS_LEFT, 0},
             {VELMORA_IDC_EXISTING, L"static", L"", 100, 34, 192, 8, child | SS_LEFT | SS_NOPREFIX, 0},
             {0xFFFFFFFF, L"static", L"In the archive:", 36, 45, 62, 8, child | SS_LEFT, 0},
             {VELMORA_IDC_ARCHIVED, L"static", L"", 100, 45, 192, 8, child | SS_LEFT | SS_NOPREFIX, 0},
             {IDYES, L"button", L"&Yes", 20, 62, 50, 14, child | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0},
             {VELMORA_IDC_YES_TO_ALL, L"button", L"Yes to &All", 76, 62, 50, 14, child | BS_PUSHBUTTON | WS_TABSTOP, 0},
             {IDNO, L"button", L"&No", 132, 62, 50, 14, child | BS_PUSHBUTTON | WS_TABSTOP, 0},
             {VELMORA_IDC_NO_TO_ALL, L"button", L"N&o to All", 188, 62, 50, 14, child | BS_PUSHBUTTON | WS_TABSTOP, 0},
             {IDCANCEL, L"button", L"Cancel", 244, 62, 50, 14, child | BS_PUSHBUTTON | WS_TABSTOP, 0},
         }},
        {L"INUSE", dialog_style, 76,
         {
             {VELMORA_IDC_QUESTION_ICON, L"static", L"", 8, 8, 21, 20, child | SS_ICON, 0},
             {VELMORA_IDC_QUESTION, L"static", L"", 36, 8, 256, 40, child | SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, 0},
             {IDRETRY, L"button", L"&Retry", 132, 56, 50, 14, child | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0},
             {VELMORA_IDC_SKIP, L"button", L"&Skip", 188, 56, 50, 14, child | BS_PUSHBUTTON | WS_TABSTOP, 0},
             {IDCANCEL, L"button", L"Cancel", 244, 56, 50, 14, child | BS_PUSHBUTTON | WS_TABSTOP, 0},
         }},
        {L"PROGRESS", dialog_style | WS_MINIMIZEBOX, 60,
         {
             {VELMORA_IDC_EXTRACTING, L"static", L"Extracting:", 8, 8, 40, 10, child | SS_LEFT | WS_GROUP, 0},
             {VELMORA_IDC_FILE, L"static", L"", 52, 5, 240, 12,
              child | SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_CENTERIMAGE | SS_PATHELLIPSIS, WS_EX_STATICEDGE},
             {VELMORA_IDC_PROGRESS_BAR, L"msctls_progress32", L"", 8, 25, 284, 8, child, 0},
             {VELMORA_IDC_NOTICE, L"static", L"Press Cancel to stop the extraction.", 8, 42, 228, 10, child | SS_LEFT | WS_GROUP,
              WS_EX_TRANSPARENT},
             {IDCANCEL, L"button", L"Cancel", 244, 40, 50, 14, child | BS_PUSHBUTTON | WS_TABSTOP, 0},
         }},
    };
    for (const auto& expected : dialogs) {
        std::string bytes = m.resource(expected.name, MAKEINTRESOURCEW(5) /* dialog */);
        ASSERT_FALSE(bytes.empty()) << expected.name;
        dialog_template d = parse(bytes);
        EXPECT_EQ(d.style, expected.style);
        EXPECT_EQ(d.x, 0);
        EXPECT_EQ(d.y, 0);
        EXPECT_EQ(d.cx, 300);
        EXPECT_EQ(d.cy, expected.height);
        EXPECT_EQ(d.caption, L"Self-Extracting Archive");
        EXPECT_EQ(d.points, 8);
        EXPECT_EQ(d.font, L"MS Shell Dlg 2");
        // Stops the test on a mismatch, because the loop below indexes both lists with the same i.
        ASSERT_EQ(d.items.size(), expected.items.size());
        for (std::size_t i = 0; i < d.items.size(); ++i) {
            EXPECT_EQ(d.items[i], expected.items[i]) << expected.name << " control " << i;
        }
    }
}

TEST(stub_resources, icon_manifest_and_version_block) {
    module m;
    ASSERT_TRUE(m.get());
    // 16, 24, 32, 48 and 256 pixels, each in 32-bit colour.
    std::string group = m.resource(L"Icon", MAKEINTRESOURCEW(14) /* group icon */);
    // A 6-byte header and 14 bytes for each image: 6 + 5 * 14 = 76. The fixed offsets below rely
    // on this size.
    ASSERT_EQ(group.size(), 6u + 5 * 14u);
    EXPECT_EQ(group[4], 5);
    std::set<int> sizes;
    for (std::size_t i = 0; i < 5; ++i) {
        const std::size_t at = 6 + 14 * i;
        // The width is a single byte, in which 256 is stored as 0. A size that occurs twice
        // collapses in the set, and the comparison below then fails for want of another.
        sizes.insert(group[at] == 0 ? 256 : static_cast<unsigned char>(group[at]));
        EXPECT_EQ(static_cast<unsigned char>(group[at + 6]), 32u) << "bits of image " << i;
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 256}));

    std::string manifest = m.resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* manifest */);
    for (const char* must : {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                             "level=\"asInvoker\"", "<longPathAware", ">true</longPathAware>", "<dpiAwareness",
                             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
        EXPECT_NE(manifest.find(must), std::string::npos) << must;
    }

    std::string version = m.resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16) /* version */);
    // The version block holds UTF-16 text, so each ASCII character is followed by a zero byte:
    // "ve" becomes 'v', 0, 'e', 0.
    auto utf16 = [](const char* s) {
        std::string w;
        for (; *s; ++s) w += std::string{*s, '\0'};
        return w;
    };
    EXPECT_NE(version.find(utf16("Self-Extracting Archive")), std::string::npos);
    EXPECT_NE(version.find(utf16("velk-sfx.exe")), std::string::npos);
}

// Reads the PE file's import directory: the libraries the stub loads at
// start. None may come from the folder it runs in.
std::vector<std::string> imported_libraries(const std::string& f, std::vector<std::string>* functions = nullptr) {
    // Little-endian reads. The cast to uint8_t comes first, since a signed char of 0x90 would
    // otherwise widen to 0xFFFFFF90 and spoil the upper bits.
    auto u16 = [&](std::size_t at) { return std::uint32_t(std::uint8_t(f[at])) | std::uint32_t(std::uint8_t(f[at + 1])) << 8; };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    // The DOS header keeps the offset of the PE signature at byte 60. After the 4-byte signature
    // and the 20-byte file header comes the optional header, then the section table; the optional
    // header's size, at pe + 20, tells where that table starts.
    const std::size_t pe = u32(60);
    const std::size_t sections = u16(pe + 6);
    const std::size_t optional = pe + 24;
    const std::size_t table = optional + u16(pe + 20);
    const std::uint32_t import_rva = u32(optional + 112 + 8);  // data directory 1 of PE32+
    // Turns an address in the loaded image into a place in the file through the section that
    // contains it. With a section at 0x3000 whose data starts at 0x1800, 0x3040 gives 0x1840. The
    // result 0 means that no section matched, and the loops below stop on it.
    auto file_offset = [&](std::uint32_t rva) -> std::size_t {
        for (std::size_t i = 0; i < sections; ++i) {
            std::size_t s = table + 40 * i;
            std::uint32_t va = u32(s + 12), size = u32(s + 16), raw = u32(s + 20);
            if (rva >= va && rva < va + size) return raw + (rva - va);
        }
        return 0;
    };
    std::vector<std::string> names;
    // Import descriptors are 20 bytes each, with the address of the library's name at byte 12; a
    // zero there ends the list.
    for (std::size_t d = file_offset(import_rva); d && u32(d + 12) != 0; d += 20) {
        names.push_back(f.c_str() + file_offset(u32(d + 12)));
        if (functions == nullptr) continue;
        // The lookup table: 64-bit entries, by name unless the top bit says
        // by ordinal.
        std::uint32_t table_rva = u32(d) ? u32(d) : u32(d + 16);
        // A descriptor without a lookup table falls back to the address table at byte 16, which
        // holds the same entries in the file. An entry of all zeros ends the list.
        for (std::size_t t = file_offset(table_rva); t && (u32(t) || u32(t + 4)); t += 8) {
            // The top bit of the upper half is bit 63 of the entry. Imports by ordinal have no
            // name to report.
            if (u32(t + 4) & 0x80000000u) continue;
            // The name follows a two-byte hint, which is skipped.
            functions->push_back(f.c_str() + file_offset(u32(t)) + 2);
        }
    }
    return names;
}

// Functions that Windows 7 lacks without its updates are looked up when
// needed, never imported: an import would stop the stub before it starts.
TEST(stub_imports, nothing_that_windows_7_may_lack) {
    std::vector<std::string> functions;
    imported_libraries(read_file(stub_path()), &functions);
    // Guards against an empty list, with which the loop below would pass without checking
    // anything.
    EXPECT_GT(functions.size(), 10u);
    for (const std::string& f : functions) {
        EXPECT_NE(f, "SetDefaultDllDirectories");
        EXPECT_NE(f, "AddDllDirectory");
    }
    // Looking functions up when needed takes GetProcAddress. Finding it also shows that the names
    // are read correctly.
    EXPECT_NE(std::find(functions.begin(), functions.end(), "GetProcAddress"), functions.end());
}

TEST(stub_imports, only_system_libraries) {
    std::vector<std::string> names = imported_libraries(read_file(stub_path()));
    ASSERT_FALSE(names.empty());
    const std::set<std::string> system = {"kernel32.dll", "user32.dll", "comctl32.dll", "shell32.dll",
                                          "ole32.dll",    "msvcrt.dll", "advapi32.dll"};
    // Taken by value, because the name is lowered in place: import tables spell names in varying
    // case, such as "KERNEL32.dll", and the set is in lower case.
    for (std::string n : names) {
        std::transform(n.begin(), n.end(), n.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_TRUE(system.count(n)) << n;
    }
}

}  // namespace
}  // namespace velmora::test
