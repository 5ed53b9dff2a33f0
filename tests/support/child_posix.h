// A program that a test runs, talks to, interrupts and waits for, each
// step with a bound: in a session of its own (its process group is its
// pid, so that nothing it starts outlives the test unseen), on a
// pseudo-terminal of its own or with no controlling terminal and its
// output and errors on one pipe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test {

class child {
public:
    using clock = std::chrono::steady_clock;

    struct options {
        std::filesystem::path program;
        std::vector<std::string> arguments;  // after the program's name
        std::filesystem::path folder;        // where it runs
        bool terminal = false;
        // Without a terminal: standard input is a pipe that stays open and
        // silent until the end (else /dev/null).
        bool open_input = false;
        // Runs in the child after the change of folder, before the exec.
        std::function<void()> prepare = {};
    };

    struct end {
        int code = -1;              // the exit code, or 128 + the signal that ended it
        bool in_time = false;       // false: still running at the bound, then killed
        bool left_behind = false;   // a process of its group outlived it (then killed)
        clock::duration after_signal{};  // from the signal to the end
    };

    explicit child(const options& o);
    ~child();  // a process still running is killed, with its group
    child(const child&) = delete;
    child& operator=(const child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    const std::string& output() const { return output_; }
    clock::duration elapsed() const { return clock::now() - started_; }

    // Reads what the output holds within `wait`; false once it has ended.
    bool read_some(std::chrono::milliseconds wait);
    // Reads the output until `ready()` holds (true), or until the output
    // ends or `bound` passes (false).
    bool wait_until(const std::function<bool()>& ready, clock::duration bound);
    // Reads the output for `time`, whatever comes.
    void pause(clock::duration time);
    // Types on the terminal, or writes to the open input.
    bool type(std::string_view text);

    // Busy, as the system sees it: the processor time the process has used
    // (all its threads), and whether it sleeps reading its standard input.
    clock::duration cpu_time() const;
    bool reading_input() const;

    // Whether the process has ended (its output may still be open).
    bool ended();

    // Sends `signal` to the process alone (not its group); `signalled()`
    // from then on.
    void signal(int signal);
    bool signalled() const { return signalled_ != clock::time_point{}; }

    // Reads until the output ends and the process has ended, for at most
    // `bound`; then kills the group of a process still running.
    end wait(clock::duration bound);

private:
    pid_t pid_ = -1;
    int fd_ = -1;     // the terminal's master side, or the output pipe
    int input_ = -1;  // the open input's writing end
    bool open_ = false;
    bool reaped_ = false;
    int status_ = 0;
    clock::time_point ended_{};
    std::string output_;
    clock::time_point started_;
    clock::time_point signalled_{};
};

}  // namespace velmora::test
