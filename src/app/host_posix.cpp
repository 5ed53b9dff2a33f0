#include "app/host.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "io/exception.h"

namespace velmora::self::host {

void harden() {}

any::string module_path() {
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            throw io::exception("cannot determine the executable's own file name", "velmora::self::host",
                                static_cast<std::uint32_t>(errno));
        }
        // readlink cuts a long name silently and adds no terminator, so a result that fills the
        // buffer may be incomplete: 256 of 256 is read again with 512.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return any::string::from_narrow(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

any::string current_directory() {
    std::string buffer(256, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            throw io::exception("cannot determine the current directory", "velmora::self::host",
                                static_cast<std::uint32_t>(errno));
        }
        buffer.resize(buffer.size() * 2);
    }
    // getcwd ends the path with a null; the unused rest of the buffer is dropped.
    buffer.resize(buffer.find('\0'));
    return any::string::from_narrow(buffer);
}

refusal refusal_of(std::uint32_t e) {
    if (e == EACCES || e == EPERM || e == EROFS) return refusal::denied;
    if (e == ENAMETOOLONG || e == EILSEQ) return refusal::bad_name;
    return refusal::other;
}

// POSIX file systems carry no origin mark.
void copy_origin_mark(const any::string&, const any::string&) {}

}  // namespace velmora::self::host
