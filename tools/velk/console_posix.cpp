#include "console.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "un/cancel.h"


namespace velk {

namespace {

void on_signal(int) { un::request_cancel(); }

// One line from the controlling terminal, with echo as asked.
std::optional<std::string> terminal_line(const std::string& prompt, bool echo) {
    int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    termios saved{};
    bool restore = false;
    if (!echo && ::tcgetattr(fd, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        restore = ::tcsetattr(fd, TCSANOW, &quiet) == 0;
    }
    (void)!::write(fd, prompt.data(), prompt.size());
    std::string line;
    bool complete = false;
    char c;
    while (true) {
        ssize_t n = ::read(fd, &c, 1);
        if (n <= 0) break;  // end of input, or an interruption
        if (c == '\n') {
            complete = true;
            break;
        }
        line.push_back(c);
    }
    if (restore) ::tcsetattr(fd, TCSANOW, &saved);
    ::close(fd);
    if (!complete && line.empty()) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

bool is_terminal(int descriptor) { return ::isatty(descriptor) == 1; }

int terminal_width() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20) return size.ws_col;
    return 80;
}

std::optional<std::string> read_secret(const std::string& prompt) { return terminal_line(prompt, false); }
std::optional<std::string> read_answer(const std::string& prompt) { return terminal_line(prompt, true); }

long read_some(int descriptor, char* buffer, unsigned count) {
    while (true) {
        ssize_t n = ::read(descriptor, buffer, count);
        if (n < 0 && errno == EINTR && !un::cancel_requested()) continue;
        return n;
    }
}

void catch_interruptions() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a blocking read returns and sees the flag
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // Past a file size limit a write fails (and is reported) instead of
    // ending the process with the archive half-written.
    ::signal(SIGXFSZ, SIG_IGN);
}

bool interrupted() { return un::cancel_requested(); }

}  // namespace velk
