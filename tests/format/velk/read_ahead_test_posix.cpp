// The workers that decode blocks ahead: as many as the threads given, none
// where the memory holds no block ahead, and none left once the walk has
// returned or failed, counted as the tasks of this process.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures.h"
#include "support/temp_dir.h"
#include "support/threads_posix.h"
#include "un/thread.h"
#include "un/cancel.h"

namespace format::velk::test {
namespace {

using velmora::test::running_threads;

// Holds no block of the archive below ahead (each would take 6 times its
// 2000 bytes).
::algorithm::pelamir::memory_limits too_little() { return {2 * 6 * 1000, 0}; }

TEST(read_ahead, workers_run_beside_the_walk_and_never_outlive_it) {
    if (!fs::exists("/proc/self/task")) GTEST_SKIP() << "no /proc to count the threads in";
    // The thread sanitizer starts a thread of its own with the first one.
    { un::thread first([] {}); }
    // Eight files of 2000 bytes in blocks of their own, checked only: no
    // decoder of their own runs threads.
    const auto archive = [](bool damaged) {
        std::string bytes = plain_archive([](writer& w) {
            std::vector<property_block> names;
            for (int f = 1; f <= 8; ++f) {
                w.element(file_el(f, 0, f - 1));
                names.push_back(named("f" + std::to_string(f)));
            }
            write_catalog(w, 1, names);
            for (int f = 1; f <= 8; ++f) {
                fork_el(w, f, f, 0, 2000);
                write_block(w, f, std::string(2000, static_cast<char>('a' + f)), {codec::crc32()});
            }
        });
        if (damaged) bytes[bytes.find(std::string(2000, 'a' + 6)) + 5] ^= 1;
        return bytes;
    };
    const struct {
        const char* name;
        decoding_options decoding;
        bool damaged;
        int cancel_at;
        std::size_t workers;
    } cases[] = {
        {"one_thread", {1, nullptr}, false, 0, 0},
        {"three_threads", {3, nullptr}, false, 0, 3},
        {"three_threads_too_little_memory", {3, too_little}, false, 0, 0},
        {"a_damaged_block", {3, nullptr}, true, 0, 3},
        {"cancelled", {3, nullptr}, false, 4, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        velmora::test::temp_dir dir;
        const std::size_t before = running_threads();
        std::size_t during = 0;
        bool failed = false;
        try {
            extract(archive(c.damaged), dir / "out", [&](recording_client& r) {
                r.on_begin = [&, begun = 0](const io::path&) mutable {
                    if (++begun == c.cancel_at) un::request_cancel();
                    during = std::max(during, running_threads());
                };
            }, {}, c.decoding);
        } catch (const un::exception&) {
            failed = true;
        }
        un::clear_cancel();
        EXPECT_EQ(failed, c.damaged || c.cancel_at != 0);
        EXPECT_EQ(during, before + c.workers);
        EXPECT_EQ(running_threads(), before);
    }
}

}  // namespace
}  // namespace format::velk::test
