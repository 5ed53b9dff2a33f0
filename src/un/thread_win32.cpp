// The thread layer on Win32 threads, slim reader/writer locks (taken
// exclusively) and condition variables. Neither of the latter needs
// destroying.
#include <windows.h>

#include <bit>
#include <cstring>
#include <new>

#include "un/exception.h"
#include "un/thread.h"

namespace un {

namespace {

DWORD WINAPI run_body(void* context) {
    const std::unique_ptr<detail::thread_body> body(static_cast<detail::thread_body*>(context));
    body->run();
    return 0;
}

template <class T>
T* as(unsigned char* storage) noexcept {
    static_assert(sizeof(T) <= detail::os_object_size && alignof(T) <= detail::os_object_alignment,
                  "the storage holds the OS type");
    return std::launder(reinterpret_cast<T*>(storage));
}

HANDLE handle_of(const unsigned char* storage) noexcept {
    HANDLE h;
    std::memcpy(&h, storage, sizeof h);
    return h;
}

}  // namespace

static_assert(sizeof(HANDLE) == sizeof(void*), "the handle fits");

void thread::start(std::unique_ptr<detail::thread_body> body) {
    const HANDLE h = CreateThread(nullptr, 0, run_body, body.get(), 0, nullptr);
    if (h == nullptr) throw exception("cannot start a worker thread", "un::thread");
    body.release();  // the thread's own now
    std::memcpy(handle_, &h, sizeof h);
    started_ = true;
}

void thread::join() noexcept {
    if (!started_) return;
    const HANDLE h = handle_of(handle_);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    started_ = false;
}

lock::lock() { InitializeSRWLock(new (state_) SRWLOCK); }

lock::~lock() = default;

void lock::acquire() noexcept { AcquireSRWLockExclusive(as<SRWLOCK>(state_)); }

void lock::release() noexcept { ReleaseSRWLockExclusive(as<SRWLOCK>(state_)); }

condition::condition() { InitializeConditionVariable(new (state_) CONDITION_VARIABLE); }

condition::~condition() = default;

void condition::wait(hold& held) noexcept {
    SleepConditionVariableSRW(as<CONDITION_VARIABLE>(state_), as<SRWLOCK>(held.lock_.state_), INFINITE, 0);
}

void condition::notify_one() noexcept { WakeConditionVariable(as<CONDITION_VARIABLE>(state_)); }

void condition::notify_all() noexcept { WakeAllConditionVariable(as<CONDITION_VARIABLE>(state_)); }

// The processors in the process's affinity mask (a process started on
// fewer processors starts fewer workers); without a mask, every active one.
unsigned processors() noexcept {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    const DWORD active = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return active == 0 ? 1 : static_cast<unsigned>(active);
}

}  // namespace un
