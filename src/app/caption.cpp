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

const char* passphrase_note_text(passphrase_note note) {
    switch (note) {
    case passphrase_note::wrong: return "The passphrase is wrong.";
    case passphrase_note::empty: return "No passphrase was entered.";
    case passphrase_note::none: break;
    }
    return "";
}

}  // namespace velmora::self::dialogs
