// The ending as a message box with OK, under the caption in force.
#include "app/ending.h"

#include <windows.h>

#include "any/utf8_coder.h"
#include "app/dialogs.h"
#include "app/wide_buffer_internal.h"

namespace velmora::self::ending {

void finished(const std::string& text) {
    const std::u16string body = any::utf8_coder::from_utf8(text).wide();
    MessageBoxW(nullptr, wide(body), wide(dialogs::current_caption().wide()), MB_OK | MB_ICONINFORMATION);
}

void cancelled(const std::string&) {}

}  // namespace velmora::self::ending
