// The signals that ask a program to cancel, on POSIX systems: one set for
// velk and the self-extractor alike.
#pragma once

namespace un {

// Ctrl-C (SIGINT), a termination request (SIGTERM) and the loss of the
// terminal (SIGHUP) become a request to cancel (un::request_cancel). The
// call that a signal interrupts is not restarted: a blocking read returns
// and the code around it sees the request. Ctrl-C reaches a background job
// too (which a shell starts with SIGINT ignored); a hangup that was ignored
// when the program started (nohup) stays ignored. Calling it again changes
// nothing.
void cancel_on_signals() noexcept;

}  // namespace un
