// The current folder, whether a path is absolute and what names a drive,
// on POSIX: apart from platform_posix.cpp, as on Windows.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "io/platform_internal.h"

namespace io::platform {

bool current_directory(any::string& result) {
    std::string buffer(256, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return false;
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(buffer.find('\0'));
    result = any::string::from_narrow(buffer);
    return true;
}

bool is_absolute(const io::path& p) { return !p.empty() && p.components().front().empty(); }

}  // namespace io::platform

namespace io {

bool is_drive(const any::string&) { return false; }

}  // namespace io
