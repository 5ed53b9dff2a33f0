/*
 * Does the tool's terminal and descriptor work with POSIX calls. Prompts go through io::terminal,
 * while raw reads and writes start again after a signal unless un::cancel_requested() holds.
 * catch_interruptions() ties signals to that flag, and interrupted() reads it.
 */
#include "console.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "io/terminal_posix.h"
#include "un/cancel.h"
#include "un/cancel_signals_posix.h"


namespace velk {

namespace {

// One line from the controlling terminal, with echo as asked.
std::optional<std::string> terminal_line(const std::string& prompt, bool echo) {
    io::terminal tty;
    return tty.read_line(prompt, echo);
}

}  // namespace

bool is_terminal(int descriptor) { return ::isatty(descriptor) == 1; }

int terminal_width() {
    winsize size{};
    // A width of 20 columns or fewer, such as 0 from a terminal that does not know its size, gives
    // 80.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20) return size.ws_col;
    return 80;
}

std::optional<std::string> read_secret(const std::string& prompt) { return terminal_line(prompt, false); }
std::optional<std::string> read_answer(const std::string& prompt) { return terminal_line(prompt, true); }

long read_some(int descriptor, char* buffer, unsigned count) {
    while (true) {
        ssize_t n = ::read(descriptor, buffer, count);
        // Once cancelled, the read returns -1 with EINTR instead of waiting again, so the caller
        // can act on the flag.
        if (n < 0 && errno == EINTR && !un::cancel_requested()) continue;
        return n;
    }
}

write_outcome write_all(int descriptor, const char* buffer, std::size_t count, std::uint32_t& code) {
    while (count > 0) {
        const ssize_t n = ::write(descriptor, buffer, count);
        if (n < 0 && errno == EINTR && !un::cancel_requested()) continue;
        if (n < 0) {
            code = static_cast<std::uint32_t>(errno);
            // EPIPE arrives here as an error because catch_interruptions() ignores SIGPIPE, which
            // would otherwise end the process.
            return errno == EPIPE ? write_outcome::reader_gone : write_outcome::failed;
        }
        buffer += n;
        count -= static_cast<std::size_t>(n);
    }
    return write_outcome::written;
}

void catch_interruptions() {
    un::cancel_on_signals();
    ::signal(SIGPIPE, SIG_IGN);
    // Past a file size limit a write fails (and is reported) instead of
    // ending the process with the archive half-written.
    ::signal(SIGXFSZ, SIG_IGN);
}

bool interrupted() { return un::cancel_requested(); }

}  // namespace velk
