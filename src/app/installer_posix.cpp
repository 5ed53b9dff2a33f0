#include "app/installer.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/exception.h"
#include "un/cancel.h"

namespace velmora::self::installer {

namespace {

constexpr const char* where = "velmora::self::installer";

// HOME only: the user database would bring the system's name services
// (and their dynamic loading) into a static stub.
std::string home() {
    if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return h;
    return "/";
}

}  // namespace

any::string expand(const std::string& destination) {
    std::string text = destination;
    // Only a bare "~" or "~/" counts, so "~bob/x" stays as written. substr(1) keeps the slash:
    // with HOME=/home/u, "~/x" becomes "/home/u/x".
    if (text == "~" || text.rfind("~/", 0) == 0) text = home() + text.substr(1);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t close = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
        // An empty name is no variable: in "%%HOME%" the first percent sign is copied and "%HOME%"
        // is then replaced.
        if (close != std::string::npos && close > i + 1) {
            const std::string name = text.substr(i + 1, close - i - 1);
            if (const char* value = std::getenv(name.c_str())) {
                // The value goes to the output and is not scanned again, so percent signs inside
                // it stay.
                out += value;
                i = close + 1;
                continue;
            }
        }
        // For an unset name only the opening percent sign is copied here; the closing one may
        // still open the next name, as in "%A%HOME%" with A unset.
        out += text[i++];
    }
    return any::string::from_narrow(out);
}

std::string random_name() {
    unsigned char bytes[8];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so each
        // round asks only for the bytes still missing.
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw io::exception("no random numbers for a temporary folder's name", where,
                                static_cast<std::uint32_t>(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    return hex_text(bytes, sizeof bytes);
}

any::string make_private_folder(const any::string& base, const std::function<std::string()>& random_name) {
    std::string folder = base.narrow();
    if (folder.empty()) {
        const char* t = std::getenv("TMPDIR");
        // A relative TMPDIR is ignored, since the folder's meaning would change with the current
        // directory.
        folder = t != nullptr && t[0] == '/' ? t : "/tmp";
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Only a taken name leads to another attempt; any other mkdir error ends the loop at once, as
    // a new name would not cure it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = folder + "/velk-" + random_name();
        // mkdir never follows a link nor reuses what exists: the folder is new.
        if (::mkdir(candidate.c_str(), 0700) == 0) {
            // The umask may only have taken bits away; nothing else may enter.
            struct stat made {};
            // lstat looks at the name itself, so a link there fails S_ISDIR instead of being
            // judged by its target. chmod restores what the umask took: under 0277 mkdir gives
            // 0500.
            if (::lstat(candidate.c_str(), &made) != 0 || !S_ISDIR(made.st_mode) || made.st_uid != ::geteuid() ||
                ::chmod(candidate.c_str(), 0700) != 0) {
                const int e = errno;
                ::rmdir(candidate.c_str());
                throw io::exception("cannot make a private temporary folder in " + folder, where,
                                    static_cast<std::uint32_t>(e));
            }
            return any::string::from_narrow(candidate);
        }
        if (errno != EEXIST) {
            throw io::exception("cannot make a temporary folder in " + folder, where,
                                static_cast<std::uint32_t>(errno));
        }
    }
    throw io::exception("cannot make a temporary folder in " + folder + ": every name was taken", where, EEXIST);
}

namespace {

// The command's process group while it runs (0 before and after), and
// whether a signal was passed on to it. Read by the handler: lock-free.
std::atomic<pid_t> command_group{0};
std::atomic<int> early_signal{0};
std::atomic<bool> passed_on{false};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// A termination request or Ctrl-C sent to the program goes to the command
// (the whole group: a shell's children too), which decides how to end;
// the program waits for it and then ends as cancelled.
extern "C" void pass_on(int signal) {
    const int saved = errno;
    un::request_cancel();
    passed_on.store(true);
    if (const pid_t group = command_group.load(); group > 0)
        ::kill(-group, signal);
    else
        early_signal.store(signal);
    errno = saved;
}

// The terminal, when this program's group is its foreground: the command
// then gets it for as long as it runs, as a shell hands it to a job, so
// that it can ask questions and Ctrl-C and Ctrl-Z reach it.
struct terminal {
    int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    bool foreground = fd >= 0 && ::tcgetpgrp(fd) == ::getpgrp();
    ~terminal() {
        if (fd >= 0) ::close(fd);
    }
    terminal() = default;
    terminal(const terminal&) = delete;
    terminal& operator=(const terminal&) = delete;

    // Gives the terminal to `group`; a background group may (SIGTTOU is
    // blocked meanwhile).
    void hand_to(pid_t group) const {
        if (!foreground) return;
        sigset_t ttou, saved;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        ::pthread_sigmask(SIG_BLOCK, &ttou, &saved);
        ::tcsetpgrp(fd, group);
        ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    }
};

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void start_child(const char* dir, char* const* argv, int report, const terminal& tty) {
    ::setpgid(0, 0);
    if (tty.foreground) ::tcsetpgrp(tty.fd, ::getpid());  // SIGTTOU is still blocked here
    // The command starts as from a fresh shell: nothing ignored, nothing
    // caught, nothing blocked (this program ignores SIGXFSZ and SIGPIPE).
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    for (int s = 1; s < NSIG; ++s) {
        if (s != SIGKILL && s != SIGSTOP) ::sigaction(s, &plain, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    int e = 0;
    if (::chdir(dir) != 0) {
        e = errno;
    } else {
        ::execv("/bin/sh", argv);
        e = errno;
    }
    ssize_t ignored = ::write(report, &e, sizeof e);
    (void)ignored;
    ::_exit(127);
}

// The command's first word when it names a program that is not there, as
// the shell would look for it (with a slash: from `dir`; without: along
// PATH); empty when it is there or when the shell gives the word its
// meaning (quotes, expansions, assignments, keywords, built-ins), which
// only the shell can tell.
std::string missing_program(const std::string& command, const std::string& dir) {
    std::size_t from = command.find_first_not_of(" \t\n");
    if (from == std::string::npos) return {};
    const std::size_t to = command.find_first_of(" \t\n;&|<>()", from);
    const std::string word = command.substr(from, to == std::string::npos ? std::string::npos : to - from);
    if (word.empty() || word.find_first_of("\"'\\$`*?[]{}~=#!") != std::string::npos) return {};
    static const char* const shell_words[] = {
        ".",     ":",     "alias", "bg",     "break",  "case",  "cd",      "command", "continue", "do",
        "done",  "echo",  "elif",  "else",   "esac",   "eval",  "exec",    "exit",    "export",   "false",
        "fc",    "fg",    "fi",    "for",    "getopts", "hash", "if",      "in",      "jobs",     "kill",
        "local", "printf", "pwd",  "read",   "readonly", "return", "set",  "shift",   "test",     "then",
        "times", "trap",  "true",  "type",   "ulimit", "umask", "unalias", "unset",   "until",    "wait",
        "while"};
    for (const char* w : shell_words)
        if (word == w) return {};
    const auto there = [](const std::string& p) { return ::access(p.c_str(), F_OK) == 0; };
    if (word.find('/') != std::string::npos) return there(word[0] == '/' ? word : dir + "/" + word) ? "" : word;
    const char* path = std::getenv("PATH");
    const std::string list = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t at = 0;;) {
        const std::size_t colon = list.find(':', at);
        std::string entry = list.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        // An empty entry is the current folder: the command's.
        if (entry.empty()) entry = dir;
        else if (entry[0] != '/') entry = dir + "/" + entry;
        if (there(entry + "/" + word)) return {};
        if (colon == std::string::npos) return word;
        at = colon + 1;
    }
}

}  // namespace

int run_command(const std::string& command, const any::string& folder, const std::vector<any::string>& arguments) {
    un::check_cancel();
    const std::string dir = folder.narrow();
    if (const std::string missing = missing_program(command, dir); !missing.empty())
        throw program_not_found(command, any::string::from_narrow(missing), ENOENT);
    // Made before the fork: the child may only call what is safe there. The
    // arguments reach the command as "$@", as words, never as shell text; a
    // line end or blank closing the command would make "$@" a command of its
    // own.
    std::string script = command;
    std::vector<std::string> words;
    if (!arguments.empty()) {
        while (!script.empty() && (script.back() == '\n' || script.back() == ' ' || script.back() == '\t' ||
                                   script.back() == '\r'))
            script.pop_back();
        script += " \"$@\"";
        for (const any::string& a : arguments) words.push_back(a.narrow());
    }
    std::vector<char*> argv{const_cast<char*>("sh"), const_cast<char*>("-c"), script.data()};
    if (!arguments.empty()) {
        argv.push_back(const_cast<char*>("sh"));
        for (std::string& w : words) argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    terminal tty;
    // The child reports a failed start through a pipe that closes on exec.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw io::exception("cannot run \"" + command + "\"", where, static_cast<std::uint32_t>(errno));

    // The signals to pass on wait (blocked) until the command's group is
    // known; SIGTTOU until the child has the terminal.
    sigset_t held, saved_mask;
    sigemptyset(&held);
    for (int s : {SIGINT, SIGTERM, SIGTTOU}) sigaddset(&held, s);
    ::pthread_sigmask(SIG_BLOCK, &held, &saved_mask);
    struct sigaction handler {}, saved_int {}, saved_term {}, saved_child {};
    handler.sa_handler = pass_on;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    early_signal.store(0);
    passed_on.store(false);
    ::sigaction(SIGINT, &handler, &saved_int);
    ::sigaction(SIGTERM, &handler, &saved_term);
    // An ignored SIGCHLD (inherited) would reap the command unseen.
    struct sigaction reaped {};
    reaped.sa_handler = SIG_DFL;
    sigemptyset(&reaped.sa_mask);
    ::sigaction(SIGCHLD, &reaped, &saved_child);
    const auto restore = [&] {
        command_group.store(0);
        ::sigaction(SIGINT, &saved_int, nullptr);
        ::sigaction(SIGTERM, &saved_term, nullptr);
        ::sigaction(SIGCHLD, &saved_child, nullptr);
        ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
    };

    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        start_child(dir.c_str(), argv.data(), report[1], tty);
    }
    if (child < 0) {
        const int e = errno;
        restore();
        ::close(report[0]);
        ::close(report[1]);
        throw io::exception("cannot run \"" + command + "\"", where, static_cast<std::uint32_t>(e));
    }
    // Both sides set the group, so that it exists whichever runs first.
    ::setpgid(child, child);
    command_group.store(child);
    if (const int s = early_signal.exchange(0); s != 0) ::kill(-child, s);
    sigset_t pass;
    sigemptyset(&pass);
    sigaddset(&pass, SIGINT);
    sigaddset(&pass, SIGTERM);
    ::pthread_sigmask(SIG_UNBLOCK, &pass, nullptr);

    ::close(report[1]);
    int start_error = 0;
    ssize_t n;
    do n = ::read(report[0], &start_error, sizeof start_error);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);

    int status = 0;
    int wait_error = 0;
    for (;;) {
        if (::waitpid(child, &status, WUNTRACED) < 0) {
            if (errno == EINTR) continue;
            wait_error = errno;
            break;
        }
        if (!WIFSTOPPED(status)) break;
        // Ctrl-Z (or a read from the terminal in the background) stopped
        // the command: this program stops too, as its shell's job, and
        // when continued hands the terminal back and continues the command.
        tty.hand_to(::getpgrp());
        ::kill(::getpid(), SIGSTOP);
        tty.foreground = tty.fd >= 0 && ::tcgetpgrp(tty.fd) == ::getpgrp();
        tty.hand_to(child);
        ::kill(-child, SIGCONT);
    }
    tty.hand_to(::getpgrp());
    restore();

    if (wait_error != 0)
        throw io::exception("lost the command \"" + command + "\"", where, static_cast<std::uint32_t>(wait_error));
    if (n == static_cast<ssize_t>(sizeof start_error) && start_error != 0) {
        throw io::exception("cannot run \"" + command + "\": " + std::strerror(start_error), where,
                            static_cast<std::uint32_t>(start_error));
    }
    if (passed_on.load()) throw un::cancelled();
    // Ctrl-C typed at the terminal reaches the command alone (it holds the
    // terminal); a command that it ended was cancelled by the user too.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) throw un::cancelled();
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

namespace {

// Removal of the temporary folder, entry by entry relative to handles of
// folders opened without following links: whatever the command left (or
// still does), nothing outside the folder is entered, changed or removed.
// Only two handles are open at any depth: the top folder's and the current
// one; the way back up opens ".." and checks that it is the folder that was
// left.
class remover {
public:
    explicit remover(std::string top) : top_(std::move(top)) {}

    std::string run() {
        int fd = ::open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == EACCES && ::fchmodat(AT_FDCWD, top_.c_str(), 0700, AT_SYMLINK_NOFOLLOW) == 0)
            fd = ::open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) return {};
            return stays(top_, errno);
        }
        struct stat top {};
        if (::fstat(fd, &top) != 0) {
            const int e = errno;
            ::close(fd);
            return stays(top_, e);
        }
        device_ = top.st_dev;
        std::vector<level> path;
        path.push_back(level{fd, top.st_ino, top_, {}, 0});
        if (!unlock(fd, top)) note(top_, errno);
        if (!list(path.back())) return finish(path);
        while (!path.empty()) {
            level& here = path.back();
            if (here.next == here.names.size()) {
                if (path.size() == 1) break;
                if (!climb(path)) return finish(path);
                continue;
            }
            const std::string& name = here.names[here.next++];
            const std::string inner = here.path + "/" + name;
            struct stat s {};
            if (::fstatat(here.fd, name.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) note(inner, errno);
                continue;
            }
            if (!S_ISDIR(s.st_mode)) {
                // A link goes, never what it points to.
                if (::unlinkat(here.fd, name.c_str(), 0) != 0 && errno != ENOENT) note(inner, errno);
                continue;
            }
            if (s.st_dev != device_) {
                note(inner, EXDEV);  // a mount inside: what it holds is not this run's
                continue;
            }
            const int child = enter(here.fd, name, s);
            if (child < 0) {
                note(inner, errno);
                continue;
            }
            level next{child, s.st_ino, inner, {}, 0};
            if (!list(next)) {
                ::close(child);
                continue;
            }
            // Only the top and the current folder stay open.
            if (path.size() > 1) {
                ::close(here.fd);
                here.fd = -1;
            }
            path.push_back(std::move(next));
        }
        ::close(path.front().fd);
        path.clear();
        if (::rmdir(top_.c_str()) != 0 && errno != ENOENT) note(top_, errno);
        return problem_.empty() ? std::string() : stays(problem_);
    }

private:
    struct level {
        int fd;  // -1 while a folder below is being emptied
        ino_t entry;
        std::string path;  // for messages
        std::vector<std::string> names;
        std::size_t next;
    };

    // The folder `name` (a folder, not a link), unlocked for its owner:
    // a command may leave one that cannot be entered or written to.
    int enter(int parent, const std::string& name, const struct stat& seen) {
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::openat(parent, name.c_str(), flags);
        if (fd < 0 && errno == EACCES && ::fchmodat(parent, name.c_str(), 0700, AT_SYMLINK_NOFOLLOW) == 0)
            fd = ::openat(parent, name.c_str(), flags);
        if (fd < 0) return -1;
        struct stat s {};
        int e;
        if (::fstat(fd, &s) != 0)
            e = errno;
        else if (s.st_dev != seen.st_dev || s.st_ino != seen.st_ino)
            e = EBUSY;  // swapped since it was looked at
        else if (!unlock(fd, s))
            e = errno;
        else
            return fd;
        ::close(fd);
        errno = e;
        return -1;
    }

    static bool unlock(int fd, const struct stat& s) {
        return (s.st_mode & S_IRWXU) == S_IRWXU || ::fchmod(fd, (s.st_mode & 07777) | S_IRWXU) == 0;
    }

    // Reads the folder's names at once, so that no listing stays open.
    bool list(level& l) {
        const int own = ::openat(l.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = own < 0 ? nullptr : ::fdopendir(own);
        if (dir == nullptr) {
            const int e = errno;
            if (own >= 0) ::close(own);
            note(l.path, e);
            return false;
        }
        while (const dirent* d = ::readdir(dir)) {
            const std::string name = d->d_name;
            if (name != "." && name != "..") l.names.push_back(name);
        }
        ::closedir(dir);
        return true;
    }

    // Back up from an emptied folder to its parent, and the folder removed.
    bool climb(std::vector<level>& path) {
        level done = std::move(path.back());
        path.pop_back();
        level& parent = path.back();
        if (parent.fd < 0) {
            parent.fd = ::openat(done.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat s {};
            if (parent.fd < 0 || ::fstat(parent.fd, &s) != 0 || s.st_dev != device_ || s.st_ino != parent.entry) {
                // Moved away while it was emptied: stop rather than guess.
                note(done.path, parent.fd < 0 ? errno : EBUSY);
                ::close(done.fd);
                return false;
            }
        }
        ::close(done.fd);
        const std::string& name = parent.names[parent.next - 1];
        if (::unlinkat(parent.fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) note(done.path, errno);
        return true;
    }

    std::string finish(std::vector<level>& path) {
        for (const level& l : path) {
            if (l.fd >= 0) ::close(l.fd);
        }
        return stays(problem_);
    }

    void note(const std::string& path, int error) {
        if (problem_.empty()) problem_ = "cannot delete \"" + path + "\": " + std::strerror(error);
    }
    std::string stays(const std::string& path, int error) {
        note(path, error);
        return stays(problem_);
    }
    std::string stays(const std::string& why) const {
        return "The temporary folder " + top_ + " was not removed entirely (" + why + ").";
    }

    std::string top_;
    dev_t device_ = 0;
    std::string problem_;  // the first thing that stays, and why
};

}  // namespace

std::string remove_folder(const any::string& folder) noexcept {
    try {
        return remover(folder.narrow()).run();
    } catch (...) {
        // Out of memory for the names: say so, without more allocation
        // than the sentence.
        try {
            return "The temporary folder " + std::string(folder.narrow()) + " was not removed entirely.";
        } catch (...) {
            return {};
        }
    }
}
}  // namespace velmora::self::installer
