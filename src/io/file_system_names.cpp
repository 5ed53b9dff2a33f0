// The current folder and paths from the system's own text: apart from the
// rest of file_system.h, so that a program that never asks links none of it.
#include "io/file_system.h"

#include <string>

#include "io/exception.h"
#include "io/platform_internal.h"

namespace io {

namespace {
constexpr const char* where = "io::file_system";
}  // namespace

io::path current_directory() {
    any::string text;
    if (!platform::current_directory(text)) {
        std::uint32_t code = platform::last_error();
        throw io::exception("cannot determine the current folder; " + std::to_string(code) + " " +
                                platform::error_text(code),
                            where, code);
    }
    return io::path::from_system(text);
}

io::path absolute(const io::path& p) {
    if (platform::is_absolute(p)) return p;
    io::path joined = current_directory();
    // The root's text ends in a separator already ("/" or "C:\").
    if (!joined.empty() && joined.last().empty()) joined.components().pop_back();
    for (const any::string& c : p.components()) joined.append(c);
    return joined;
}

io::path from_native(const std::string& text) { return io::path::from_system(any::string::from_narrow(text)); }

io::path from_native(const std::wstring& text) {
    std::u16string units;
    units.reserve(text.size());
    for (wchar_t c : text) {
        auto code = static_cast<std::uint32_t>(c);
        if constexpr (sizeof(wchar_t) > 2) {
            if (code >= 0x10000 && code <= 0x10FFFF) {
                code -= 0x10000;
                units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
                units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
                continue;
            }
        }
        units.push_back(static_cast<char16_t>(code));
    }
    return io::path::from_system(any::string(std::move(units)));
}

}  // namespace io
