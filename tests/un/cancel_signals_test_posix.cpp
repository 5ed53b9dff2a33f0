#include "un/cancel_signals_posix.h"

#include <gtest/gtest.h>

#include <signal.h>

#include "un/cancel.h"

namespace {

// Each signal of the set asks for a cancellation; the process goes on.
TEST(cancel_signals, interrupt_termination_and_hangup_cancel) {
    struct sigaction saved[3];
    const int set[] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; ++i) ::sigaction(set[i], nullptr, &saved[i]);
    un::cancel_on_signals();
    for (int s : set) {
        SCOPED_TRACE(s);
        un::clear_cancel();
        ::raise(s);
        EXPECT_TRUE(un::cancel_requested());
        struct sigaction now {};
        ::sigaction(s, nullptr, &now);
        EXPECT_EQ(now.sa_flags & SA_RESTART, 0) << "an interrupted read must return";
    }
    un::clear_cancel();

    // nohup: the hangup stays ignored.
    ::signal(SIGHUP, SIG_IGN);
    un::cancel_on_signals();
    ::raise(SIGHUP);
    EXPECT_FALSE(un::cancel_requested());
    for (int i = 0; i < 3; ++i) ::sigaction(set[i], &saved[i], nullptr);
}

}  // namespace
