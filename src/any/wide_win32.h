// Wide text for the Windows calls. wchar_t is UTF-16 there, so the units of
// a std::u16string are what the wide calls take, as they are: the one place
// that says so, for every layer that calls the system.
#pragma once

#include <cstddef>
#include <string>

namespace any {

inline const wchar_t* wide(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline wchar_t* wide(std::u16string& s) { return reinterpret_cast<wchar_t*>(s.data()); }
// Wide text from the system, up to its terminating zero or `count` units.
inline std::u16string from_wide(const wchar_t* s) { return std::u16string(reinterpret_cast<const char16_t*>(s)); }
inline std::u16string from_wide(const wchar_t* s, std::size_t count) {
    return std::u16string(reinterpret_cast<const char16_t*>(s), count);
}

}  // namespace any
