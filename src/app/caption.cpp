/*
 * Keeps the one caption that set_caption replaces and current_caption reads, built on first use
 * from the default.
 */
#include "any/utf8_coder.h"
#include "app/dialogs.h"

namespace velmora::self::dialogs {

namespace {
any::string& caption_now() {
    static any::string text = any::string::from_narrow(caption);
    return text;
}
}  // namespace

void set_caption(const std::string& title) {
    caption_now() = title.empty() ? any::string::from_narrow(caption) : any::utf8_coder::from_utf8(title);
}

// Refers to the shared text, so a later set_caption changes what the holder sees.
const any::string& current_caption() { return caption_now(); }

}  // namespace velmora::self::dialogs
