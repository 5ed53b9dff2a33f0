// The C++ runtime's per-thread and once-only services on Win32 itself, for
// the Windows stub alone. The runtime's own versions sit on the POSIX thread
// emulation, which is otherwise unused here: the guards of function-local
// statics (a mutex and a condition), and the exception-handling globals
// (emulated thread-local storage). Both keep the C++ ABI's contracts and
// stay safe with the decoder's worker threads, which throw and catch too.
#include <windows.h>

#include <cstdint>
#include <cstdlib>

namespace {

// Guards: byte 0 of the guard is "initialised" (the ABI's fast check), byte
// 1 "being initialised by some thread". One lock and one condition serve
// every static: the lock is held only to change the bytes, never while an
// initialiser runs, so statics initialised on other threads never wait for
// one another.
SRWLOCK guard_lock = SRWLOCK_INIT;
CONDITION_VARIABLE guard_done = CONDITION_VARIABLE_INIT;

unsigned char* bytes(std::int64_t* guard) { return reinterpret_cast<unsigned char*>(guard); }

// Exception globals: the ABI's layout. Made on a thread's first throw or
// catch, freed with the thread's fiber-local storage.
struct eh_globals {
    void* caught_exceptions;
    unsigned int uncaught_exceptions;
};

void WINAPI free_globals(void* globals) {
    if (globals != nullptr) HeapFree(GetProcessHeap(), 0, globals);
}

DWORD globals_slot() {
    // The first use is a throw or a catch: never before the process runs
    // its static initialisers, but possibly on two threads at once.
    static const DWORD slot = FlsAlloc(free_globals);
    return slot;
}

}  // namespace

extern "C" {

int __cxa_guard_acquire(std::int64_t* guard) {
    unsigned char* g = bytes(guard);
    if (__atomic_load_n(&g[0], __ATOMIC_ACQUIRE) != 0) return 0;
    AcquireSRWLockExclusive(&guard_lock);
    for (;;) {
        if (g[0] != 0) {
            ReleaseSRWLockExclusive(&guard_lock);
            return 0;
        }
        if (g[1] == 0) {
            g[1] = 1;
            ReleaseSRWLockExclusive(&guard_lock);
            return 1;
        }
        SleepConditionVariableSRW(&guard_done, &guard_lock, INFINITE, 0);
    }
}

void __cxa_guard_release(std::int64_t* guard) {
    unsigned char* g = bytes(guard);
    AcquireSRWLockExclusive(&guard_lock);
    g[1] = 0;
    __atomic_store_n(&g[0], 1, __ATOMIC_RELEASE);
    ReleaseSRWLockExclusive(&guard_lock);
    WakeAllConditionVariable(&guard_done);
}

// The initialiser raised: the next thread to come tries again.
void __cxa_guard_abort(std::int64_t* guard) {
    unsigned char* g = bytes(guard);
    AcquireSRWLockExclusive(&guard_lock);
    g[1] = 0;
    ReleaseSRWLockExclusive(&guard_lock);
    WakeAllConditionVariable(&guard_done);
}

void* __cxa_get_globals() {
    const DWORD slot = globals_slot();
    void* globals = FlsGetValue(slot);
    if (globals == nullptr) {
        globals = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(eh_globals));
        // Without them no exception can be handled on this thread.
        if (globals == nullptr || slot == FLS_OUT_OF_INDEXES || !FlsSetValue(slot, globals)) std::abort();
    }
    return globals;
}

// The fast form may assume the thread's globals exist; making them when
// they do not costs one allocation and never returns null.
void* __cxa_get_globals_fast() { return __cxa_get_globals(); }

}  // extern "C"
