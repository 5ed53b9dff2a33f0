#include "un/cancel_signals_posix.h"

#include <signal.h>

#include "un/cancel.h"

namespace un {

namespace {

extern "C" void on_cancel_signal(int) { request_cancel(); }

}  // namespace

void cancel_on_signals() noexcept {
    struct sigaction action {};
    action.sa_handler = on_cancel_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // A hangup ignored from the start (nohup) stays ignored: the program
    // was asked to outlive its terminal.
    struct sigaction hangup {};
    if (::sigaction(SIGHUP, nullptr, &hangup) != 0 || hangup.sa_handler != SIG_IGN) ::sigaction(SIGHUP, &action, nullptr);
}

}  // namespace un
