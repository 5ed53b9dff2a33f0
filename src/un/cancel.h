// Cancellation asked for from outside the running code: a signal handler
// (Ctrl-C, a termination request), a console control handler, a Cancel
// button. One process-wide flag, set without allocation or locks (so it is
// safe in a signal handler), and looked at where long work can stop: the
// progress reports and the loops of the codecs, at least every few
// kilobytes of data.
#pragma once

#include <atomic>

#include "un/exception.h"

namespace un {

// Raised where a requested cancellation is noticed. A member of the family
// so that the layers it passes through add what it left behind; the
// program entry tells it apart from failures (it is not shown as one).
class cancelled : public exception {
public:
    cancelled() : exception("cancelled", "un::cancelled") {}
};

namespace detail {
inline std::atomic<bool> cancel_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from signal handlers");
}  // namespace detail

// Async-signal-safe; the request stays until clear_cancel.
inline void request_cancel() noexcept { detail::cancel_flag.store(true, std::memory_order_relaxed); }
inline bool cancel_requested() noexcept { return detail::cancel_flag.load(std::memory_order_relaxed); }
// For a program that goes on after a cancelled task (and for tests).
inline void clear_cancel() noexcept { detail::cancel_flag.store(false, std::memory_order_relaxed); }

// Raises un::cancelled when a cancellation was requested.
inline void check_cancel() {
    if (cancel_requested()) throw cancelled();
}

}  // namespace un
