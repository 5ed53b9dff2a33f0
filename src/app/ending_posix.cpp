// The endings as lines on standard error, where the progress bar was.
#include "app/ending.h"

#include <unistd.h>

#include <cerrno>

namespace velmora::self::ending {

namespace {
void line(std::string text) {
    text += '\n';
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}
}  // namespace

void finished(const std::string& text) { line(text); }

void cancelled(const std::string& text) { line(text); }

}  // namespace velmora::self::ending
