/*
 * Does the installer's system work with POSIX calls: expanding a destination, making a private
 * folder and running a command in a given folder. A new folder's name comes from the caller's
 * random_name, and mkdir itself decides whether that name is free. run_command forks, and a pipe
 * lets the parent tell a command that never started from one that ran and returned a code. Failed
 * system calls are raised as io::exception with the errno value, saved first where clean-up calls
 * could change it.
 */
#include "app/installer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/exception.h"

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

int run_command(const std::string& command, const any::string& folder) {
    const std::string dir = folder.narrow();
    // The child reports a failed start through a pipe that closes on exec.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw io::exception("cannot run \"" + command + "\"", where, static_cast<std::uint32_t>(errno));
    const pid_t child = ::fork();
    if (child < 0) {
        const int e = errno;
        ::close(report[0]);
        ::close(report[1]);
        throw io::exception("cannot run \"" + command + "\"", where, static_cast<std::uint32_t>(e));
    }
    if (child == 0) {
        ::close(report[0]);
        // The stub's own Ctrl-C handling is not the command's.
        ::signal(SIGINT, SIG_DFL);
        int e = 0;
        // Changing folder in the child leaves the parent's current folder as it was.
        if (::chdir(dir.c_str()) != 0) {
            e = errno;
        } else {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            e = errno;
        }
        ssize_t ignored = ::write(report[1], &e, sizeof e);
        (void)ignored;
        ::_exit(127);
    }
    ::close(report[1]);
    int start_error = 0;
    ssize_t n;
    // Waits until the child has either started the shell (end of file, n is 0) or sent its errno.
    // The parent must have closed its own write end by now, or end of file would never come.
    do n = ::read(report[0], &start_error, sizeof start_error);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    int status = 0;
    // The child is waited for even when it failed to start, so that no zombie is left before the
    // exception below.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw io::exception("lost the command \"" + command + "\"", where, static_cast<std::uint32_t>(errno));
    }
    if (n == static_cast<ssize_t>(sizeof start_error) && start_error != 0) {
        throw io::exception("cannot run \"" + command + "\": " + std::strerror(start_error), where,
                            static_cast<std::uint32_t>(start_error));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // The shell's own convention for a command ended by a signal: SIGTERM (15) gives 143.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

}  // namespace velmora::self::installer
