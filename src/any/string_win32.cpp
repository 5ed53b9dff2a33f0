// Narrow system text is the ANSI code page. A name that the ANSI code page
// cannot hold is tried in every installed code page, and at last written
// unit by unit through a fixed alphabet.
#include <windows.h>

#include <cwchar>
#include <vector>

#include "any/drive_designator.h"
#include "any/exception.h"
#include "any/string.h"
#include "any/string_fallback.h"

namespace any {

namespace {

// Built on the first conversion and kept for the life of the process;
// enumerating the installed code pages is slow.
struct converter {
    UINT code_page = GetACP();
    std::vector<UINT> code_pages;

    static converter* building;
    static BOOL CALLBACK collect(LPWSTR text) {
        building->code_pages.push_back(static_cast<UINT>(std::wcstoul(text, nullptr, 10)));
        return TRUE;
    }

    converter() {
        code_pages.push_back(code_page);
        building = this;
        EnumSystemCodePagesW(collect, CP_INSTALLED);
        building = nullptr;
    }
};

converter* converter::building = nullptr;

converter& the_converter() {
    static converter c;
    return c;
}

// Whether the text converts to `out` in code page cp without a default
// character.
bool convert(UINT cp, const std::u16string& text, std::string& out) {
    out.assign(text.size() * 2, '\0');
    BOOL used_default = FALSE;
    int n = WideCharToMultiByte(cp, 0, reinterpret_cast<const wchar_t*>(text.data()),
                                static_cast<int>(text.size()), out.data(), static_cast<int>(out.size()), nullptr,
                                &used_default);
    if (n <= 0 || used_default) return false;
    out.resize(static_cast<std::size_t>(n));
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return true;
}

bool separator(char16_t u) { return u == u'\\' || u == u'/'; }

}  // namespace

string string::from_narrow(const std::string& text) {
    if (text.empty()) return string();
    std::u16string units(text.size(), u'\0');
    int n = MultiByteToWideChar(the_converter().code_page, 0, text.data(), static_cast<int>(text.size()),
                                reinterpret_cast<wchar_t*>(units.data()), static_cast<int>(units.size()));
    if (n <= 0) throw any::exception("cannot convert to Unicode", "any::string");
    units.resize(static_cast<std::size_t>(n));
    return string(std::move(units));
}

const char* string::narrow() const {
    narrow_.clear();
    if (text_.empty()) return narrow_.c_str();
    converter& c = the_converter();
    for (UINT cp : c.code_pages)
        if (convert(cp, text_, narrow_)) return narrow_.c_str();
    // Unit by unit, keeping the separators and a drive designator's colon
    // so that the text still names the same place.
    narrow_.clear();
    for (std::size_t i = 0; i < text_.size(); ++i) {
        char16_t u = text_[i];
        bool drive_colon =
            i == 1 && starts_with_drive_designator(text_) && (text_.size() == 2 || separator(text_[2]));
        narrow_ += separator(u) || drive_colon ? static_cast<char>(u) : detail::fallback_byte(u);
    }
    return narrow_.c_str();
}

}  // namespace any
