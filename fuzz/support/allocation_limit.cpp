// The replay programs refuse, as libFuzzer's -malloc_limit_mb does, any
// single allocation above 2 GiB through operator new: an input that makes
// the code under test allocate what the archive claims instead of what it
// holds fails here too, not only under the fuzzer.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "fuzz_support.h"

namespace {

constexpr std::size_t limit = std::size_t{2} << 30;

void* allocate(std::size_t n) {
    if (n > limit) {
        char what[96];
        std::snprintf(what, sizeof what, "an allocation of %zu bytes, above the limit of 2 GiB", n);
        velmora::fuzz::fail(what);
    }
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}

}  // namespace

// Every form of the replaceable operators, so that no allocation of the
// standard library (temporary buffers take the nothrow form) is paired with
// a release of another allocator.
void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
