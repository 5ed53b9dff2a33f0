#include "app/installer.h"

namespace velmora::self::installer {

std::string hex_text(const unsigned char* bytes, std::size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        // High half first, so the byte 0xA3 gives "a3".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

any::string make_private_folder() {
    // The empty base makes the platform's code pick the system's temporary folder.
    return make_private_folder(any::string(), [] { return random_name(); });
}

}  // namespace velmora::self::installer
