// The threaded decoder where no worker thread can start: under an
// address-space limit too low for a thread's stack, in a child process.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "algorithm/pelamir/pelamir_streams.h"

namespace velmora::test {
namespace {

// Bytes mapped by this process now.
std::uint64_t mapped_now() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

void* nothing(void*) { return nullptr; }

TEST(pelamir_memory, threads_that_cannot_start_leave_the_work_to_the_reader) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime maps more than any address-space limit allows";
#else
    const bytes data = seeded_bytes(1200000, 10);
    const bytes packed = compress(data, 17);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Room for the decoding on this thread, not for a thread's stack.
        bytes out;
        out.reserve(data.size() + 1);
        const rlimit limit{mapped_now() + (4u << 20), mapped_now() + (4u << 20)};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(10);
        pthread_t t;
        if (pthread_create(&t, nullptr, nothing, nullptr) == 0) _exit(11);
        try {
            stream::array_input source(packed.data(), static_cast<std::uint32_t>(packed.size()));
            algorithm::pelamir::decompressor decoder(&source, 4);
            for (std::int32_t b; (b = decoder.get()) != -1;) out.push_back(static_cast<std::uint8_t>(b));
        } catch (...) {
            _exit(12);
        }
        _exit(out == data ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 11: a thread started under the limit, 12: the decoding raised, 13: other bytes.
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
}  // namespace velmora::test
