// Wide text for the Windows calls, kept as UTF-16 units in std::u16string:
// the one wide string type the stub already carries.
#pragma once

#include <cstddef>
#include <string>

namespace velmora::self {

// wchar_t is UTF-16 on Windows: the units as the calls take them.
inline const wchar_t* wide(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// A buffer that the Windows calls fill.
class wide_buffer {
public:
    // Out of line (host_win32.cpp): one copy for both users.
    explicit wide_buffer(std::size_t count);
    // wchar_t is UTF-16 on Windows.
    wchar_t* data() noexcept { return reinterpret_cast<wchar_t*>(units_.data()); }
    std::size_t size() const noexcept { return units_.size(); }
    void resize(std::size_t count) { units_.resize(count, u'\0'); }
    // The first `count` units.
    std::u16string text(std::size_t count) const { return units_.substr(0, count); }

private:
    std::u16string units_;
};

}  // namespace velmora::self
