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
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(s, &action, nullptr);
    }
}

}  // namespace un
