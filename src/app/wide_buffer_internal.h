// Wide text for the Windows calls, kept as UTF-16 units in std::u16string:
// the one wide string type the stub already carries.
#pragma once

#include <cstddef>
#include <string>

#include "any/wide_win32.h"

namespace velmora::self {

using any::from_wide;
using any::wide;

// A buffer that the Windows calls fill.
class wide_buffer {
public:
    // Out of line (host_win32.cpp): one copy for both users.
    explicit wide_buffer(std::size_t count);
    wchar_t* data() noexcept { return wide(units_); }
    std::size_t size() const noexcept { return units_.size(); }
    void resize(std::size_t count) { units_.resize(count, u'\0'); }
    // The first `count` units.
    std::u16string text(std::size_t count) const { return units_.substr(0, count); }

private:
    std::u16string units_;
};

}  // namespace velmora::self
