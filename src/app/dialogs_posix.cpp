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
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "any/visible.h"
#include "app/evacuation.h"
#include "app/file_facts.h"
#include "io/metadata.h"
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
    if (!tty.present()) {
        write_all(STDERR_FILENO,
                  "The installer's message was not shown: there is no terminal to show it on (-y answers Yes).\n");
        return false;
    }
    show_title(tty);
    for (;;) {
        std::optional<std::string> answer = tty.ask(escaped_lines(text) + "\nContinue? [Y/n] ");
        if (!answer) return false;
        std::string a = lower(trimmed(*answer));
        if (a.empty() || a == "y" || a == "yes" || a == "ok") return true;
        if (a == "n" || a == "no" || a == "cancel") return false;
    }
}

destination_answer destination(any::string& folder, const std::string& problem) {
    catch_interrupt();
    terminal tty;
    if (!tty.present()) return destination_answer::not_shown;
    show_title(tty);
    if (!problem.empty()) tty.tell(escaped(problem) + "\n");
    std::string current = folder.narrow();
    std::optional<std::string> answer = tty.ask("Extract to: [" + escaped(current) + "] ");
    if (!answer) return destination_answer::cancelled;
    // Enter keeps the folder offered; quotes alone are an empty choice.
    std::string chosen = trimmed(*answer);
    if (!chosen.empty()) folder = any::string::from_narrow(chosen);
    return destination_answer::confirmed;
}

void say(const std::string& text, bool error) { write_all(error ? STDERR_FILENO : STDOUT_FILENO, text); }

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

namespace {

// The terminal's width, or 80 when none of the standard streams is one.
unsigned terminal_columns() {
    for (int fd : {STDERR_FILENO, STDOUT_FILENO, STDIN_FILENO}) {
        winsize size{};
        if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40) return size.ws_col;
    }
    return 80;
}

// The local zone's rules as the system's time zone file gives them (TZ
// names one, else /etc/localtime): its transitions and their offsets from
// UTC. Read here rather than by the C library, whose reader brings its
// whole scanf along, a tenth of the stub, for one line of a question.
class time_zone {
public:
    time_zone() {
        std::string name = "/etc/localtime";
        if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
            name = tz[0] == ':' ? tz + 1 : tz;
            if (name.empty() || name[0] != '/') name = "/usr/share/zoneinfo/" + name;
        }
        read(name);
    }

    // Seconds east of UTC at `t` (seconds since 1970, UTC). After the last
    // transition the file lists (2037 in most), its offset stays.
    std::int64_t offset_at(std::int64_t t) const {
        std::int64_t offset = first_offset_;
        for (const auto& [when, utoff] : transitions_) {
            if (when > t) break;
            offset = utoff;
        }
        return offset;
    }

private:
    void read(const std::string& name) {
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        std::string bytes;
        char buffer[4096];
        for (ssize_t n; bytes.size() < (1u << 20) && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        std::size_t at = 0;
        if (!block(bytes, at, 4)) return;
        // A version 2 file repeats the data with 64-bit times.
        if (bytes[4] >= '2') block(bytes, at, 8);
    }

    static std::uint64_t big_endian(const std::string& b, std::size_t at, std::size_t size) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < size; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
        return v;
    }

    // One header and its data from `at`, times of `time_size` bytes; false
    // when the file is not a zone file or is cut short.
    bool block(const std::string& b, std::size_t& at, std::size_t time_size) {
        if (b.size() < at + 44 || b.compare(at, 4, "TZif") != 0) return false;
        std::uint64_t count[6];
        for (int i = 0; i < 6; ++i) count[i] = big_endian(b, at + 20 + 4 * static_cast<std::size_t>(i), 4);
        const auto [isut, isstd, leaps, times, types, chars] = count;
        const std::size_t data = at + 44;
        const std::uint64_t length = times * time_size + times + types * 6 + chars + leaps * (time_size + 4) + isstd + isut;
        if (types == 0 || length > b.size() - data) return false;
        at = data + length;
        const std::size_t indices = data + times * time_size;
        const std::size_t infos = indices + times;
        auto utoff = [&](std::uint64_t type) {
            return static_cast<std::int64_t>(static_cast<std::int32_t>(big_endian(b, infos + 6 * type, 4)));
        };
        transitions_.clear();
        first_offset_ = utoff(0);
        for (std::uint64_t i = 0; i < times; ++i) {
            std::uint64_t raw = big_endian(b, data + i * time_size, time_size);
            const std::int64_t when = time_size == 4 ? static_cast<std::int32_t>(raw) : static_cast<std::int64_t>(raw);
            const std::uint64_t type = static_cast<unsigned char>(b[indices + i]);
            if (type < types) transitions_.emplace_back(when, utoff(type));
        }
        return true;
    }

    std::int64_t first_offset_ = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> transitions_;
};

std::optional<local_minute> local_time(std::uint64_t ticks) {
    if (ticks == 0) return std::nullopt;
    const std::int64_t since_epoch = static_cast<std::int64_t>(ticks - io::unix_epoch);
    // Whole seconds, rounded down also before 1970.
    std::int64_t seconds = since_epoch / io::ticks_per_second;
    if (since_epoch % io::ticks_per_second < 0) --seconds;
    static const time_zone zone;
    return civil_minute(seconds + zone.offset_at(seconds));
}

}  // namespace

overwrite_answer overwrite(const any::string& path, const overwrite_facts& facts) {
    catch_interrupt();
    terminal tty;
    // The name comes from the archive: escaped, it cannot rewrite the line.
    const std::string shown = any::visible(path.narrow());
    if (!tty.present()) {
        write_all(STDERR_FILENO, shown + " already exists; it was not overwritten: there is no terminal to ask on.\n");
        return overwrite_answer::cancel;
    }
    static constexpr std::string_view exists = " already exists.";
    const std::size_t room = terminal_columns() - 1 - exists.size();
    const std::string question = shortened_path(shown, room, '/') + std::string(exists) +
                                 "\n  Existing file:  " + file_facts(facts.existing_size, local_time(facts.existing_modified)) +
                                 "\n  In the archive: " + file_facts(facts.size, local_time(facts.modified)) +
                                 "\nOverwrite it? [y]es, yes to [a]ll, [n]o, n[o] to all, [c]ancel: ";
    for (;;) {
        std::optional<std::string> answer = tty.ask(question);
        if (!answer) return overwrite_answer::cancel;
        std::string a = lower(trimmed(*answer));
        if (a == "y" || a == "yes") return overwrite_answer::yes;
        if (a == "a" || a == "all" || a == "yes to all") return overwrite_answer::yes_to_all;
        if (a == "n" || a == "no") return overwrite_answer::no;
        if (a == "o" || a == "none" || a == "no to all") return overwrite_answer::no_to_all;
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
