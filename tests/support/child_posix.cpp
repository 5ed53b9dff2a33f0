/*
 * Runs a program in its own session and collects its output. The constructor forks, and start()
 * turns the child into the program; the parent keeps one descriptor for output and perhaps one for
 * input. Output is gathered only inside read_some(), called directly or through wait_until(),
 * pause() or wait(), so a program that writes much can block between those calls. The process is
 * reaped once, and wait() turns the stored status into the result.
 */
#include "child_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace velmora::test {

namespace {

// Runs after the fork and never returns. _exit() leaves out the exit handlers and buffered output
// copied from the test process; 126 means the folder could not be entered, 127 that the exec
// failed.
[[noreturn]] void start(const child::options& o) {
    if (::chdir(o.folder.c_str()) != 0) ::_exit(126);
    if (o.prepare) o.prepare();
    std::string name = o.program.string();
    std::vector<std::string> words = o.arguments;
    std::vector<char*> argv{name.data()};
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execv(name.c_str(), argv.data());
    ::_exit(127);
}

}  // namespace

child::child(const options& o) : started_(clock::now()) {
    if (o.terminal) {
        pid_ = ::forkpty(&fd_, nullptr, nullptr, nullptr);
        if (pid_ == 0) start(o);
    } else {
        int out[2], in[2] = {-1, -1};
        // Returning early leaves pid_ at -1, so started() is false and the destructor kills
        // nothing.
        if (::pipe(out) != 0) return;
        if (o.open_input && ::pipe(in) != 0) {
            ::close(out[0]);
            ::close(out[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();  // no controlling terminal
            const int input = o.open_input ? in[0] : ::open("/dev/null", O_RDONLY);
            ::dup2(input, 0);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::close(out[0]);
            // Were the child to keep its copy of the writing end, its input would not end when the
            // parent closes input_.
            if (o.open_input) ::close(in[1]);
            start(o);
        }
        ::close(out[1]);
        fd_ = out[0];
        if (o.open_input) {
            ::close(in[0]);
            input_ = in[1];
        }
    }
    open_ = pid_ > 0;
}

child::~child() {
    // Until it is reaped, the pid cannot be reused. The process is also killed by its pid, since
    // its group may not exist yet right after the fork.
    if (pid_ > 0 && !reaped_) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
    if (input_ >= 0) ::close(input_);
}

bool child::read_some(std::chrono::milliseconds wait) {
    if (!open_) {
        std::this_thread::sleep_for(wait);
        return false;
    }
    pollfd p{fd_, POLLIN, 0};
    // A quiet interval is not an end: true means only that the output still counts as open.
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) {
        open_ = false;  // a terminal whose program has ended reads as an error
        return false;
    }
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool child::wait_until(const std::function<bool()>& ready, clock::duration bound) {
    const auto deadline = clock::now() + bound;
    for (;;) {
        if (ready()) return true;
        if (!open_ || clock::now() >= deadline) return false;
        read_some(std::chrono::milliseconds(10));
    }
}

void child::pause(clock::duration time) {
    const auto until = clock::now() + time;
    while (clock::now() < until) read_some(std::chrono::milliseconds(10));
}

bool child::type(std::string_view text) {
    const int to = input_ >= 0 ? input_ : fd_;
    return ::write(to, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

child::clock::duration child::cpu_time() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold spaces: fields count from its end.
    const std::size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) return {};
    // Skips the parenthesis and a space to reach field 3; fields 14 and 15 are user and system
    // time in clock ticks. At 100 ticks a second, 250 ticks give 2.5 s.
    std::istringstream fields(text.substr(name_end + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    const long ticks = ::sysconf(_SC_CLK_TCK);
    return std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(
        static_cast<double>(user + system) / static_cast<double>(ticks > 0 ? ticks : 100)));
}

bool child::reading_input() const {
    // The system call it sleeps in and its first argument: read(0, ...).
    std::ifstream in("/proc/" + std::to_string(pid_) + "/syscall");
    std::string number, first;
    return in >> number >> first && number == "0" && first == "0x0";
}

void child::signal(int signal) {
    signalled_ = clock::now();
    ::kill(pid_, signal);
}

bool child::ended() {
    if (!reaped_ && pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_) {
        reaped_ = true;
        ended_ = clock::now();
    }
    return reaped_;
}

child::end child::wait(clock::duration bound) {
    end e;
    if (pid_ <= 0) return e;
    // A leftover process can hold the output open after the program has ended; the loop then runs
    // to the bound, yet in_time is true because only reaping counts.
    const auto deadline = clock::now() + bound;
    while (!(ended() && !open_) && clock::now() < deadline) read_some(std::chrono::milliseconds(reaped_ ? 1 : 10));
    e.in_time = reaped_;
    if (!reaped_) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
        reaped_ = true;
        ended_ = clock::now();
    }
    // The group is the session's: any member still there is a leftover.
    if (::kill(-pid_, 0) == 0) {
        e.left_behind = true;
        ::kill(-pid_, SIGKILL);
    }
    // A program ended by SIGKILL, signal 9, gives 137.
    e.code = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    if (signalled()) e.after_signal = ended_ - signalled_;
    return e;
}

}  // namespace velmora::test
