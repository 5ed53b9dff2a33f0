// Narrow system text is UTF-8 here. Bytes that are not UTF-8 (a name made
// by another program) come in as the lone surrogates U+DC80 to U+DCFF and
// go out as the same bytes, so such a name still reaches the same file.
#include <cstdint>

#include "any/string.h"
#include "any/string_fallback.h"
#include "any/utf8_coder.h"

namespace any {

string string::from_narrow(const std::string& text) { return utf8_coder::from_utf8(text); }

const char* string::narrow() const {
    narrow_.clear();
    std::size_t n = text_.size();
    while (n > 0 && text_[n - 1] == 0) --n;
    for (std::size_t i = 0; i < n; ++i) {
        char16_t u = text_[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && text_[i + 1] >= 0xDC00 && text_[i + 1] <= 0xDFFF) {
            utf8_coder::append(0x10000 + ((char32_t(u) - 0xD800) << 10) + (text_[i + 1] - 0xDC00), narrow_);
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            narrow_ += static_cast<char>(u & 0xFF);
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            narrow_ += detail::alphabet_byte(u);
        } else {
            utf8_coder::append(u, narrow_);
        }
    }
    return narrow_.c_str();
}

}  // namespace any
