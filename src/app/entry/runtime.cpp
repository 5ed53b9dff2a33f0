// Smaller stand-ins for two parts of the C++ runtime, for the stub alone
// (every self-extractor carries it). Defined here, the library's own
// objects are never linked:
// - the default terminate handler prints the exception's type name and so
//   links the symbol demangler; the program catches everything at its
//   entry, and a terminate that still happens ends the process silently;
// - the library's error raisers build std::logic_error and friends, which
//   link a second string implementation and its formatting. They can only
//   come from a size beyond any memory (a length error and the like), so
//   each raises std::bad_alloc and the run ends as out of memory does.
// On Windows the guards of function-local statics and the exception
// handling's per-thread globals are in runtime_win32.cpp; elsewhere they stay
// the library's own.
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
