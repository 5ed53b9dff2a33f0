/*
 * Holds the installer steps that are the same on each platform: removing a folder without raising,
 * hex text, and the default form of make_private_folder.
 */
#include "app/installer.h"

#include "io/file_system.h"
#include "io/path.h"

namespace velmora::self::installer {

void remove_folder(const any::string& folder) noexcept {
    try {
        io::remove_tree(io::path(folder, true));
    } catch (...) {
        // What cannot be removed stays; the run's own outcome matters more.
    }
}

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
