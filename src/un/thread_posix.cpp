// The thread layer on POSIX threads.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "un/exception.h"
#include "un/thread.h"

namespace un {

namespace {

// The new thread owns the body from here on. It is destroyed on that thread once run returns, and
// so before a join can return.
void* run_body(void* context) {
    const std::unique_ptr<detail::thread_body> body(static_cast<detail::thread_body*>(context));
    body->run();
    return nullptr;
}

// Valid only after placement new has made a T in the storage, as the constructors below do.
template <class T>
T* as(unsigned char* storage) noexcept {
    static_assert(sizeof(T) <= detail::os_object_size && alignof(T) <= detail::os_object_alignment,
                  "the storage holds the OS type");
    return std::launder(reinterpret_cast<T*>(storage));
}

}  // namespace

static_assert(sizeof(pthread_t) <= sizeof(void*) && alignof(pthread_t) <= alignof(void*), "the handle fits");

void thread::start(std::unique_ptr<detail::thread_body> body) {
    // A worker takes no signal that asks to cancel: those go to the thread
    // that started it, whose blocking call (a question's read) they must
    // interrupt. The new thread inherits the mask it is started under.
    sigset_t quiet, before;
    sigfillset(&quiet);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&quiet, fault);
    pthread_sigmask(SIG_BLOCK, &quiet, &before);
    pthread_t id;
    const int failed = pthread_create(&id, nullptr, run_body, body.get());
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (failed != 0)
        throw exception("cannot start a worker thread", "un::thread");
    body.release();  // the thread's own now
    std::memcpy(handle_, &id, sizeof id);
    started_ = true;
}

void thread::join() noexcept {
    // Lets the destructor run after an explicit join, or on a moved-from thread, without joining
    // twice.
    if (!started_) return;
    pthread_t id;
    std::memcpy(&id, handle_, sizeof id);
    pthread_join(id, nullptr);
    started_ = false;
}

lock::lock() {
    if (pthread_mutex_init(new (state_) pthread_mutex_t, nullptr) != 0)
        throw exception("cannot make a lock", "un::lock");
}

lock::~lock() { pthread_mutex_destroy(as<pthread_mutex_t>(state_)); }

void lock::acquire() noexcept { pthread_mutex_lock(as<pthread_mutex_t>(state_)); }

void lock::release() noexcept { pthread_mutex_unlock(as<pthread_mutex_t>(state_)); }

condition::condition() {
    if (pthread_cond_init(new (state_) pthread_cond_t, nullptr) != 0)
        throw exception("cannot make a condition", "un::condition");
}

condition::~condition() { pthread_cond_destroy(as<pthread_cond_t>(state_)); }

void condition::wait(hold& held) noexcept {
    // Releasing the mutex and going to sleep are one step, so a notifier that changes the state
    // under the lock cannot slip in between. held_ stays true because the mutex is held again on
    // return.
    pthread_cond_wait(as<pthread_cond_t>(state_), as<pthread_mutex_t>(held.lock_.state_));
}

void condition::notify_one() noexcept { pthread_cond_signal(as<pthread_cond_t>(state_)); }

void condition::notify_all() noexcept { pthread_cond_broadcast(as<pthread_cond_t>(state_)); }

// The affinity mask, not the processors online: a process held to a few
// processors (taskset, a container's cpuset) that started a thread for each
// processor of the machine would only make them take turns.
unsigned processors() noexcept {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n >= 1) return static_cast<unsigned>(n);
    }
#endif
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n < 1 ? 1 : static_cast<unsigned>(n);
}

}  // namespace un
