// The controlling terminal, for questions that must reach the person at it
// even when standard input and output are redirected: the prompts of velk
// and of the self-extractor on POSIX systems.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace io {

class terminal {
public:
    // Opens the controlling terminal without ever making it one (a program
    // without a terminal does not acquire the first one it opens).
    terminal();
    ~terminal();
    terminal(const terminal&) = delete;
    terminal& operator=(const terminal&) = delete;

    // Whether the program has one; without it nothing can be asked.
    bool present() const noexcept { return fd_ >= 0; }

    // Writes all of the text; an interrupted write goes on unless a
    // cancellation has been requested.
    void write(std::string_view text);

    // Shows the prompt and reads one line, without echo unless asked (with
    // echo off, echo goes off before the prompt shows, and the line end
    // still shows). Nothing when the input ends before a line end or a
    // cancellation interrupts the wait; a signal that does not cancel
    // leaves the wait as it was. A trailing carriage return goes. A
    // passphrase comes this way: the line grows in buffers that are wiped
    // before they are given up, and a line not returned is wiped.
    std::optional<std::string> read_line(std::string_view prompt, bool echo);

private:
    int fd_;
};

}  // namespace io
