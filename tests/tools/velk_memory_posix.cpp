// velk decoding large blocks under an address-space limit: one thread's
// memory fits, four threads' would not, and the default -j4 must not fail
// where -j1 passes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// Runs velk with `words` in `cwd`, under an address-space limit of `limit`
// bytes (0: none), its output to a file beside; returns its exit code.
int velk(const fs::path& cwd, std::vector<std::string> words, std::uint64_t limit = 0) {
    const std::string program = std::string(VELMORA_BUILD_DIR) + "/tools/velk/velk";
    const std::string log = (cwd.parent_path() / "velk.log").string();
    words.insert(words.begin(), program);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || chdir(cwd.c_str()) != 0) _exit(120);
        dup2(out, 1);
        dup2(out, 2);
        const rlimit as{limit, limit};
        if (limit != 0 && setrlimit(RLIMIT_AS, &as) != 0) _exit(121);
        execv(program.c_str(), argv.data());
        _exit(122);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Whether `p` holds `size` bytes, all 0.
bool only_zeros(const fs::path& p, std::uintmax_t size) {
    const int fd = ::open(p.c_str(), O_RDONLY);
    if (fd < 0) return false;
    std::vector<char> buffer(1 << 20);
    std::uintmax_t total = 0;
    bool zeros = true;
    for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) {
        for (ssize_t k = 0; k < got; ++k) zeros = zeros && buffer[k] == 0;
        total += static_cast<std::uintmax_t>(got);
    }
    ::close(fd);
    return zeros && total == size;
}

TEST(velk_memory, large_blocks_decode_on_the_default_threads_where_one_thread_fits) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime maps more than any address-space limit allows";
#else
    temp_dir dir;
    fs::create_directories(dir / "work/in");
    const fs::path work = dir / "work";
    // 64 MiB of zeros in 16 MiB blocks: about 100 MiB on one thread, 340 MiB
    // and three threads' stacks and heaps on four.
    const std::uintmax_t size = 64u << 20;
    {
        const int fd = ::open((work / "in/zeros").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
        ::close(fd);
    }
    ASSERT_EQ(velk(work, {"create", "-q", "-j1", "--block-size=16M", "z.velk", "in"}), 0);
    const std::uint64_t limit = std::uint64_t{200} << 20;
    for (const char* threads : {"-j1", "-j4", "-j16"}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(velk(work, {"test", "-q", threads, "z.velk"}, limit), 0);
        fs::remove_all(work / "out");
        EXPECT_EQ(velk(work, {"extract", "-q", threads, "-o", "out", "z.velk"}, limit), 0);
        EXPECT_TRUE(only_zeros(work / "out/in/zeros", size));
    }
#endif
}

}  // namespace
}  // namespace velmora::test
