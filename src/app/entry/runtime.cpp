// Smaller stand-ins for two parts of the C++ runtime, for the stub alone
// (every self-extractor carries it). Defined here, the library's own
// objects are never linked:
// - the default terminate handler prints the exception's type name and so
//   links the symbol demangler; the program catches everything at its
//   entry, and a terminate that still happens ends the process silently;
// - the library's error raisers build std::logic_error and friends, which
//   link a second string implementation and its formatting. The program
//   never tells those errors apart (they all end the run with exit code 3
//   and no message), so each raises std::bad_alloc, which carries no text;
// - the guards of function-local statics wait for other threads through
//   the thread library, and the exception handling's globals are one set
//   per thread (thread-local storage, again the thread library); the stub
//   runs one thread, and a flag and one set are enough.
#include <cstdint>
#include <cstdlib>
#include <new>
#include <typeinfo>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace std {
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_alloc(); }
void __throw_bad_cast() { throw std::bad_alloc(); }
void __throw_bad_typeid() { throw std::bad_alloc(); }
void __throw_bad_exception() { throw std::bad_alloc(); }
void __throw_logic_error(const char*) { throw std::bad_alloc(); }
void __throw_domain_error(const char*) { throw std::bad_alloc(); }
void __throw_invalid_argument(const char*) { throw std::bad_alloc(); }
void __throw_length_error(const char*) { throw std::bad_alloc(); }
void __throw_out_of_range(const char*) { throw std::bad_alloc(); }
void __throw_out_of_range_fmt(const char*, ...) { throw std::bad_alloc(); }
void __throw_runtime_error(const char*) { throw std::bad_alloc(); }
void __throw_range_error(const char*) { throw std::bad_alloc(); }
void __throw_overflow_error(const char*) { throw std::bad_alloc(); }
void __throw_underflow_error(const char*) { throw std::bad_alloc(); }
}  // namespace std

extern "C" {
// The first byte of the guard says "initialised"; the compiler checks it
// before it calls here.
int __cxa_guard_acquire(std::uint64_t* guard) { return *reinterpret_cast<unsigned char*>(guard) == 0; }
void __cxa_guard_release(std::uint64_t* guard) { *reinterpret_cast<unsigned char*>(guard) = 1; }
void __cxa_guard_abort(std::uint64_t*) {}

// The runtime's own layout of the handling's globals: the exceptions
// caught and not yet finished, and the count of those in flight.
struct eh_globals {
    void* caught_exceptions;
    unsigned int uncaught_exceptions;
};
eh_globals* __cxa_get_globals() noexcept {
    static eh_globals globals{nullptr, 0};
    return &globals;
}
eh_globals* __cxa_get_globals_fast() noexcept { return __cxa_get_globals(); }
}
