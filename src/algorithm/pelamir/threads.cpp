/*
 * Keeps the default thread count in one atomic, stored as given, so that a 0 is resolved at each
 * read.
 */
#include "algorithm/pelamir/threads.h"

#include <atomic>

#include "un/thread.h"

namespace algorithm::pelamir {

namespace {
// Relaxed access is enough: no other data depends on it.
std::atomic<unsigned> default_count{1};
}

void set_default_threads(unsigned threads) { default_count.store(threads, std::memory_order_relaxed); }

unsigned default_threads() { return resolve_threads(default_count.load(std::memory_order_relaxed)); }

unsigned resolve_threads(unsigned threads) {
    return threads != 0 ? threads : un::processors();
}

}  // namespace algorithm::pelamir
