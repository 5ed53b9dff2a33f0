/*
 * Asks for one line at the controlling terminal over a single descriptor, held from construction
 * to destruction. Reading a line shows its prompt through the same write loop as other text, then
 * restores any echo setting it changed before returning.
 */
#include "io/terminal_posix.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "un/cancel.h"

namespace io {

namespace {

void wipe(std::string& s) { std::fill(s.begin(), s.end(), '\0'); }

}  // namespace

terminal::terminal() : fd_(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY)) {}

terminal::~terminal() {
    if (fd_ >= 0) ::close(fd_);
}

void terminal::write(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd_, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR && !un::cancel_requested()) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::optional<std::string> terminal::read_line(std::string_view prompt, bool echo) {
    if (!present()) return std::nullopt;
    termios saved{};
    // Stays false when the settings cannot be read; they are then neither changed here nor
    // restored below.
    const bool hide = !echo && ::tcgetattr(fd_, &saved) == 0;
    if (hide) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(fd_, TCSANOW, &quiet);
    }
    write(prompt);
    std::string line;
    line.reserve(256);
    bool complete = false;
    for (;;) {
        char c;
        // A cancellation counts as the end of input, and is looked for again after each
        // interrupted read. Single-byte reads leave what follows the line end for the next call.
        const ssize_t n = un::cancel_requested() ? 0 : ::read(fd_, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (c == '\n') {
            complete = true;
            break;
        }
        // Grown by hand, because the string's own reallocation would free the old buffer with the
        // typed characters still in it. At a capacity of 256, the 257th character first moves the
        // line to at least 512.
        if (line.size() == line.capacity()) {
            std::string bigger;
            bigger.reserve(2 * line.capacity());
            bigger = line;
            wipe(line);
            line.swap(bigger);
        }
        line += c;
    }
    if (hide) ::tcsetattr(fd_, TCSANOW, &saved);
    if (!complete) {
        wipe(line);
        // The next output starts on a line of its own.
        write("\n");
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace io
