// Threads, a lock and a condition on the system's own primitives (POSIX
// threads, or Win32 threads and slim locks), for worker pools.
//
// The standard library's threads raise std::system_error, which drags a
// second string implementation and its formatting into every executable
// that starts one; these raise the system's own errors instead, and the
// locks never raise: a lock or wait fails only when it is misused.
//
// The OS types stay out of this header: each object keeps them in opaque
// storage that the platform file checks for size and alignment.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

namespace un {

namespace detail {
// Room for one OS lock or condition.
inline constexpr std::size_t os_object_size = 64, os_object_alignment = 16;

struct thread_body {
    virtual ~thread_body() = default;
    virtual void run() noexcept = 0;
};
template <class Body>
struct thread_body_of final : thread_body {
    explicit thread_body_of(Body b) : body(std::move(b)) {}
    void run() noexcept override { body(); }
    Body body;
};
}  // namespace detail

// A joinable thread. Destruction joins it, so a thread never outlives its
// owner. The body must not raise: a body that does ends the process (catch
// inside the body and carry the error out, as the pools do).
class thread {
public:
    thread() noexcept = default;
    // Starts `body()` on a new thread. Raises un::exception "cannot start a
    // worker thread" (where "un::thread") when the system refuses, and
    // std::bad_alloc when the body cannot be copied into the thread's
    // keeping; the body is then never run.
    template <class Body>
        requires(!std::is_same_v<std::remove_cvref_t<Body>, thread>)
    explicit thread(Body body) {
        start(std::make_unique<detail::thread_body_of<Body>>(std::move(body)));
    }
    thread(thread&& other) noexcept : started_(other.started_) {
        std::memcpy(handle_, other.handle_, sizeof handle_);
        other.started_ = false;
    }
    thread& operator=(thread&&) = delete;
    ~thread() { join(); }

    bool joinable() const noexcept { return started_; }
    // Waits for the body to return; nothing when not joinable.
    void join() noexcept;

private:
    void start(std::unique_ptr<detail::thread_body> body);

    alignas(void*) unsigned char handle_[sizeof(void*)] = {};
    bool started_ = false;
};

// A lock that is not recursive. Raises un::exception "cannot make a lock"
// where the system refuses one (never on Linux or Windows).
class lock {
public:
    lock();
    ~lock();
    lock(const lock&) = delete;
    lock& operator=(const lock&) = delete;

    void acquire() noexcept;
    void release() noexcept;

private:
    friend class condition;
    alignas(detail::os_object_alignment) unsigned char state_[detail::os_object_size];
};

// Holds a lock for a scope; release() and acquire() let go of it for a
// stretch in the middle (the holder's own job, say).
class hold {
public:
    explicit hold(lock& held) noexcept : lock_(held) { held.acquire(); }
    ~hold() {
        if (held_) lock_.release();
    }
    hold(const hold&) = delete;
    hold& operator=(const hold&) = delete;

    void release() noexcept {
        lock_.release();
        held_ = false;
    }
    void acquire() noexcept {
        lock_.acquire();
        held_ = true;
    }

private:
    friend class condition;
    lock& lock_;
    bool held_ = true;
};

// A condition that threads wait on under a lock. Raises un::exception
// "cannot make a condition" where the system refuses one (never on Linux or
// Windows).
class condition {
public:
    condition();
    ~condition();
    condition(const condition&) = delete;
    condition& operator=(const condition&) = delete;

    // Lets go of the held lock until notified (or woken spuriously) and
    // takes it again before returning.
    void wait(hold& held) noexcept;
    // Waits until `ready()` holds, calling it under the lock.
    template <class Ready>
    void wait(hold& held, Ready ready) {
        while (!ready()) wait(held);
    }
    void notify_one() noexcept;
    void notify_all() noexcept;

private:
    alignas(detail::os_object_alignment) unsigned char state_[detail::os_object_size];
};

// The processors this process may run on, at least 1.
unsigned processors() noexcept;

}  // namespace un
