// The reader's block-sorting decoder runs on the threads it was given,
// fewer where the memory it was pointed at would not hold their blocks:
// counted as the tasks of this process while a block is being decoded.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures.h"
#include "io/path.h"
#include "support/bytes.h"
#include "support/temp_dir.h"
#include "support/threads_posix.h"
#include "un/thread.h"

namespace format::velk::test {
namespace {

using velmora::test::running_threads;

::algorithm::pelamir::memory_limits one_mebibyte() { return {1u << 20, 0}; }

TEST(decoding, a_block_decodes_on_the_threads_the_reader_was_given) {
    if (!fs::exists("/proc/self/task")) GTEST_SKIP() << "no /proc to count the threads in";
    // The thread sanitizer starts a thread of its own with the first one.
    { un::thread first([] {}); }
    // Eight 128 KiB blocks of "a" (each one handed to a worker), then "b":
    // when "b" begins, the decoder is still running with all its workers.
    const velmora::test::bytes noise = velmora::test::seeded_bytes(1u << 20, 28);
    const std::string archive = plain_archive([&](writer& w) {
        w.element(file_el(1, 0, 0));
        w.element(file_el(2, 0, 1));
        write_catalog(w, 1, {named("a"), named("b")});
        fork_el(w, 1, 1, 0, noise.size());
        fork_el(w, 2, 1, noise.size(), 1);
        write_block(w, 1, std::string(noise.begin(), noise.end()) + "B", {codec::crc32(), codec::pelamir(17)});
    });
    // threads given, memory, workers beside this thread
    const std::tuple<unsigned, ::algorithm::pelamir::memory_source, std::size_t> cases[] = {
        {1, nullptr, 0},
        {3, nullptr, 2},
        {3, one_mebibyte, 0},  // half of it holds no 768 KiB block in flight beside the reader's
    };
    for (const auto& [threads, memory, workers] : cases) {
        SCOPED_TRACE(threads);
        velmora::test::temp_dir dir;
        const std::size_t before = running_threads();
        std::size_t during = 0;
        extract(archive, dir / "out", [&](recording_client& c) {
            c.on_begin = [&](const io::path& p) {
                if (std::string(p.last().narrow()) == "b") during = running_threads();
            };
        }, {}, {threads, memory});
        EXPECT_EQ(during, before + workers);
        EXPECT_EQ(velmora::test::read_file(dir / "out/b"), "B");
    }
}

}  // namespace
}  // namespace format::velk::test
