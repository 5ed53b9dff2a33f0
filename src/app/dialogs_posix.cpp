// The dialogs as prompts on the controlling terminal, the progress dialog as
// a bar on standard error, and Ctrl-C as the Cancel button.
#include "app/dialogs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "any/visible.h"
#include "app/evacuation.h"
#include "io/terminal_posix.h"
#include "un/cancel.h"
#include "un/cancel_signals_posix.h"

namespace velmora::self::dialogs {
namespace {

// The progress line is drawn without a line end; a question asked while it
// stands starts on a line of its own.
bool progress_line_open = false;

bool interrupted() { return un::cancel_requested(); }

// Ctrl-C, a termination request and a hangup become a request to cancel (the
// reader and the codecs see it too); a prompt waiting for its answer
// wakes up and is cancelled at once.
void catch_interrupt() {
    static bool installed = false;
    if (installed) return;
    un::cancel_on_signals();
    installed = true;
}

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR && !interrupted()) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The controlling terminal, for the questions; none when the program runs
// without one (a question then cannot be asked).
class terminal {
public:
    bool present() const { return tty_.present(); }
    void tell(std::string_view text) { tty_.write(text); }

    // Shows `prompt` and reads one line; nothing at the end of the input or
    // when Ctrl-C interrupts the wait.
    std::optional<std::string> ask(std::string_view prompt, bool echo = true) {
        if (progress_line_open) {
            write_all(STDERR_FILENO, "\n");
            progress_line_open = false;
        }
        return tty_.read_line(prompt, echo);
    }

private:
    io::terminal tty_;
};

std::string trimmed(const std::string& s) {
    auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// An installer's texts come from the archive: the settings admit no control
// character but line feeds, tabs and carriage returns in the message, and
// C1 controls pass as UTF-8. Shown with those escaped (line feeds and tabs
// of a message stay), none can drive the terminal or rewrite a line.
std::string escaped(const std::string& text) { return any::visible(text); }

std::string escaped_lines(const std::string& text) {
    std::string out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t to = text.find_first_of("\n\t", from);
        out += any::visible(std::string_view(text).substr(from, to == std::string::npos ? std::string::npos : to - from));
        if (to == std::string::npos) return out;
        out += text[to];
        from = to + 1;
    }
}

// An installer's title heads the first question on the terminal, as the
// caption heads every window on Windows.
void show_title(terminal& tty) {
    static bool shown = false;
    const std::string title = current_caption().narrow();
    if (shown || title == caption) return;
    shown = true;
    if (progress_line_open) {
        write_all(STDERR_FILENO, "\n");
        progress_line_open = false;
    }
    tty.tell(escaped(title) + "\n\n");
}

}  // namespace

bool message(const std::string& text) {
    catch_interrupt();
    terminal tty;
    if (!tty.present()) return true;
    show_title(tty);
    for (;;) {
        std::optional<std::string> answer = tty.ask(escaped_lines(text) + "\nContinue? [Y/n] ");
        if (!answer) return false;
        std::string a = lower(trimmed(*answer));
        if (a.empty() || a == "y" || a == "yes" || a == "ok") return true;
        if (a == "n" || a == "no" || a == "cancel") return false;
    }
}

bool destination(any::string& folder) {
    catch_interrupt();
    terminal tty;
    if (!tty.present()) return true;
    show_title(tty);
    std::string current = folder.narrow();
    std::optional<std::string> answer = tty.ask("Extract to: [" + escaped(current) + "] ");
    if (!answer) return false;
    std::string chosen = trimmed(*answer);
    if (!chosen.empty()) folder = any::string::from_narrow(chosen);
    return true;
}

bool passphrase(std::string& passphrase, passphrase_note note) {
    catch_interrupt();
    terminal tty;
    if (!tty.present()) {
        write_all(STDERR_FILENO, "A passphrase is needed and there is no terminal to ask for it on.\n");
        return false;
    }
    std::optional<std::string> answer =
        tty.ask(std::string(passphrase_note_text(note)) + (note == passphrase_note::none ? "" : "\n") +
                    "Enter the passphrase: ",
                false);
    if (!answer) return false;
    std::fill(passphrase.begin(), passphrase.end(), '\0');
    passphrase = *answer;
    std::fill(answer->begin(), answer->end(), '\0');
    return true;
}

std::string code_page_form(const std::string&) { return {}; }

overwrite_answer overwrite(const any::string& path) {
    catch_interrupt();
    terminal tty;
    if (!tty.present()) {
        write_all(STDERR_FILENO, any::visible(path.narrow()) +
                                     " already exists; it was not overwritten: there is no terminal to ask on.\n");
        return overwrite_answer::cancel;
    }
    // The name comes from the archive: escaped, it cannot rewrite the line.
    const std::string question =
        any::visible(path.narrow()) + " already exists. Overwrite it? [y]es, yes to [a]ll, [n]o, [c]ancel: ";
    for (;;) {
        std::optional<std::string> answer = tty.ask(question);
        if (!answer) return overwrite_answer::cancel;
        std::string a = lower(trimmed(*answer));
        if (a == "y" || a == "yes") return overwrite_answer::yes;
        if (a == "a" || a == "all") return overwrite_answer::yes_to_all;
        if (a == "n" || a == "no") return overwrite_answer::no;
        if (a == "c" || a == "cancel") return overwrite_answer::cancel;
    }
}

in_use_answer file_in_use(const any::string& path) {
    catch_interrupt();
    terminal tty;
    const std::string text = any::visible(path.narrow()) + " is open in another program.";
    if (!tty.present()) {
        write_all(STDERR_FILENO, text + " There is no terminal to ask on.\n");
        return in_use_answer::cancel;
    }
    for (;;) {
        std::optional<std::string> answer = tty.ask(text + " [r]etry, [s]kip, [c]ancel: ");
        if (!answer) return in_use_answer::cancel;
        std::string a = lower(trimmed(*answer));
        if (a == "r" || a == "retry") return in_use_answer::retry;
        if (a == "s" || a == "skip") return in_use_answer::skip;
        if (a == "c" || a == "cancel") return in_use_answer::cancel;
    }
}

void error(const std::string& message) {
    write_all(STDERR_FILENO, message + "\n");
}

struct progress::state {
    bool shown = false;
    unsigned percent = 0;
    std::string file;

    void draw() {
        winsize size{};
        unsigned columns = 80;
        if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40) columns = size.ws_col;
        constexpr unsigned bar = 30;
        const unsigned filled = bar * percent / 100;
        std::string line = "\r[" + std::string(filled, '#') + std::string(bar - filled, ' ') + "] ";
        char number[8];
        std::snprintf(number, sizeof number, "%3u%% ", percent);
        line += number;
        // Keep the end of a long path: the file's own name matters most.
        const std::size_t room = columns - 1 - (line.size() - 1);
        std::string name = file;
        if (name.size() > room) {
            std::size_t cut = name.size() - (room - 3);
            while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) ++cut;
            name = "..." + name.substr(cut);
        }
        line += name;
        line += "\033[K";
        write_all(STDERR_FILENO, line);
        progress_line_open = true;
    }
};

progress::progress(bool quiet) : state_(new state) {
    catch_interrupt();
    state_->shown = !quiet && ::isatty(STDERR_FILENO);
}

progress::~progress() {
    if (progress_line_open) write_all(STDERR_FILENO, "\n");
    progress_line_open = false;
    delete state_;
}

void progress::set_file(const any::string& path) {
    if (!state_->shown) return;
    state_->file = any::visible(path.narrow());
    state_->draw();
}

void progress::set_percent(unsigned percent) {
    percent = std::min(percent, 100u);
    if (!state_->shown || percent == state_->percent) return;
    state_->percent = percent;
    state_->draw();
}

void progress::pump() {
    if (interrupted()) throw evacuation();
}

}  // namespace velmora::self::dialogs
