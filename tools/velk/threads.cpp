#include "threads.h"

#include <algorithm>
#include <optional>

#include "algorithm/pelamir/threads.h"
#include "io/machine.h"
#include "un/thread.h"

namespace velk {

namespace {

constexpr std::uint64_t most_threads = 1024;

// The value given, 0 standing for the default.
std::optional<unsigned> given_threads(const arguments& args) {
    auto text = args.value("threads");
    if (!text) return std::nullopt;
    std::uint64_t n = parse_number(*text, "threads");
    if (n > most_threads) throw usage_error{"--threads must be from 0 (one per processor) to 1024"};
    if (n == 0) return std::nullopt;
    return static_cast<unsigned>(n);
}

}  // namespace

unsigned default_decoding_threads() { return un::processors(); }

unsigned creation_threads(const arguments& args, std::uint64_t per_thread) {
    // A number the user gave is taken as it is, without the memory limit below.
    if (auto n = given_threads(args)) return *n;
    std::uint64_t threads = un::processors();
    const std::uint64_t budget = io::physical_memory() / 2;
    // With 8 GiB of memory, 1 GiB per thread and 16 processors, the budget of 4 GiB allows 4
    // threads. The inner maximum keeps one thread when even a single share exceeds the budget.
    if (budget != 0 && per_thread != 0) threads = std::min(threads, std::max<std::uint64_t>(1, budget / per_thread));
    return static_cast<unsigned>(threads);
}

::algorithm::pelamir::memory_limits decoding_memory() {
    return {io::physical_memory(), io::address_space_left()};
}

format::velk::decoding_options decoding_for(const arguments& args) {
    return {given_threads(args).value_or(default_decoding_threads()), decoding_memory};
}

}  // namespace velk
