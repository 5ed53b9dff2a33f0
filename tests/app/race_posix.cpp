// Extraction against a process that may write into the destination: while
// the stub or `velk extract` fills dest/sub, a helper process swaps dest/sub
// with dest/link, a symbolic link to a canary folder outside that holds
// files of the same names. An extraction may fail (naming the path) but must
// never create, write, change or remove anything in the canary; every run
// ends with no process of its group left behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "format/velk/writer/archive_builder.h"
#include "format/velk/writer/property_block.h"
#include "format/velk/writer/writer.h"
#include "sfx_fixture.h"
#include "stream/output.h"
#include "stream/vector_output.h"
#include "support/child_posix.h"
#include "support/temp_dir.h"

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
namespace fv = format::velk;
using clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Racing runs per tool: as many as fit (the sanitizers' builds get fewer).
constexpr auto race_budget = std::chrono::seconds(4);
constexpr int race_max_runs = 1000;
// One run that takes longer than this is stuck: killed and reported.
constexpr auto run_limit = std::chrono::seconds(20);

fs::path velk_path() { return fs::path(VELMORA_BUILD_DIR) / "tools" / "velk" / "velk"; }

// An archive's bytes, written by the writer in memory.
std::string archive_bytes(const fv::archive_builder& builder, const fv::archive_builder::options& options) {
    std::vector<std::uint8_t> bytes;
    {
        stream::vector_output out(bytes);
        fv::writer w(out);
        builder.write(w, options);
    }
    return std::string(bytes.begin(), bytes.end());
}

fv::property_block named(const std::string& name, std::uint32_t permissions) {
    fv::property_block p;
    p.name(name);
    p.modified(file_time(1500000000));
    p.permissions(permissions);
    return p;
}
fv::property_block folder(const std::string& name) { return named(name, 0755); }
fv::property_block file(const std::string& name) { return named(name, 0644); }

// The extracted tree: a few hundred small files in sub/ and three folders
// below it; relative paths below sub/ ("n1/n2/h07"), folders first.
struct tree {
    std::vector<std::string> folders = {"n1", "n1/n2", "n3"};
    std::vector<std::string> files;
    tree() {
        char name[32];
        for (int i = 0; i < 240; ++i) std::snprintf(name, sizeof name, "f%03d", i), files.push_back(name);
        for (int i = 0; i < 40; ++i) std::snprintf(name, sizeof name, "n1/g%02d", i), files.push_back(name);
        for (int i = 0; i < 40; ++i) std::snprintf(name, sizeof name, "n1/n2/h%02d", i), files.push_back(name);
        for (int i = 0; i < 40; ++i) std::snprintf(name, sizeof name, "n3/k%02d", i), files.push_back(name);
    }
    static std::string contents(const std::string& file) {
        std::string bytes;
        for (std::size_t i = 0; i < 20 + std::hash<std::string>()(file) % 150; ++i) bytes += "new " + file + "\n";
        return bytes;
    }
    // One solid block, so that a failure late in the run has many written
    // files to clean up. With `outside`, links of the archive lead there
    // too: one by its path, one through the destination's planted link,
    // and a hard link beside them; making them is never a way out.
    std::string archive(const fs::path& outside = {}) const {
        fv::archive_builder b;
        std::map<std::string, std::uint64_t> ids;
        ids["sub"] = b.add_directory(0, folder("sub"));
        for (const std::string& f : folders) {
            const fs::path p = fs::path("sub") / f;
            ids[p.string()] = b.add_directory(ids.at(p.parent_path().string()), folder(p.filename().string()));
        }
        for (const std::string& f : files) {
            const fs::path p = fs::path("sub") / f;
            const std::uint64_t id = b.add_file(ids.at(p.parent_path().string()), file(p.filename().string()));
            const std::string bytes = contents(f);
            b.add_fork(id, fv::fork_type::data, bytes.size(), [bytes](stream::output& out) { out.write(bytes); });
            ids[p.string()] = id;
        }
        if (!outside.empty()) {
            b.add_link(ids.at("sub"), fv::property_block().name("away").link_target(outside.string()));
            b.add_link(ids.at("sub/n1"), fv::property_block().name("up").link_target("../../link"));
            b.add_link(ids.at("sub/n3"), fv::property_block().name("again").hard_link(ids.at("sub/f000")));
        }
        fv::archive_builder::options o;
        o.block_codecs = {fv::codec::crc32()};
        return archive_bytes(b, o);
    }
    // Old copies under every name, as an earlier extraction left them.
    void seed(const fs::path& sub) const {
        for (const std::string& f : folders) fs::create_directories(sub / f);
        for (const std::string& f : files) write_file(sub / f, "old " + f + "\n");
    }
};

void set_time(const fs::path& p, std::int64_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// Precious files under the archive's names and one more; old times and
// modes of their own, so that any write, chmod or touch shows.
void make_canary(const fs::path& root, const tree& t) {
    fs::create_directories(root);
    for (const std::string& f : t.folders) fs::create_directories(root / f);
    std::vector<std::string> files = t.files;
    files.push_back("keep-me.txt");
    for (const std::string& f : files) {
        write_file(root / f, "precious " + f + "\n");
        ::chmod((root / f).c_str(), 0640);
        set_time(root / f, 1000000000);
    }
    for (auto f = t.folders.rbegin(); f != t.folders.rend(); ++f) {
        ::chmod((root / *f).c_str(), 0750);
        set_time(root / *f, 1000000100);
    }
    set_time(root, 1000000200);
}

// Everything lstat tells about each entry (the root as "."), with a file's
// bytes and a link's target.
std::map<std::string, std::string> canary_state(const fs::path& root) {
    std::map<std::string, std::string> state;
    auto describe = [](const fs::path& p) {
        struct stat s{};
        if (::lstat(p.c_str(), &s) != 0) return std::string("gone");
        std::string d = S_ISDIR(s.st_mode) ? "folder" : S_ISLNK(s.st_mode) ? "link" : S_ISREG(s.st_mode) ? "file" : "other";
        d += " mode " + std::to_string(s.st_mode & 07777) + " owner " + std::to_string(s.st_uid) + ":" +
             std::to_string(s.st_gid) + " inode " + std::to_string(s.st_ino) + " links " +
             std::to_string(s.st_nlink) + " mtime " + std::to_string(s.st_mtim.tv_sec) + "." +
             std::to_string(s.st_mtim.tv_nsec);
        if (S_ISREG(s.st_mode)) d += " bytes " + read_file(p);
        if (S_ISLNK(s.st_mode)) d += " to " + fs::read_symlink(p).string();
        return d;
    };
    state["."] = describe(root);
    for (const auto& e : fs::recursive_directory_iterator(root))
        state[e.path().lexically_relative(root).generic_string()] = describe(e.path());
    return state;
}

struct damage {
    int changed = 0, removed = 0, added = 0;
    int overwritten = 0;  // of the changed: files with other bytes
    std::string first;  // the first differing entry, as it was and is
    int total() const { return changed + removed + added; }
};

damage compare(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
    damage d;
    auto note = [&d](const std::string& name, const std::string& was, const std::string& is) {
        if (d.first.empty()) d.first = name + ": was [" + was.substr(0, 120) + "], is [" + is.substr(0, 120) + "]";
    };
    for (const auto& [name, was] : before) {
        auto now = after.find(name);
        if (now == after.end()) {
            ++d.removed;
            note(name, was, "gone");
        } else if (now->second != was) {
            ++d.changed;
            const auto bytes = [](const std::string& state) {
                const std::size_t at = state.find(" bytes ");
                return at == std::string::npos ? std::string() : state.substr(at);
            };
            if (bytes(was) != bytes(now->second)) ++d.overwritten;
            note(name, was, now->second);
        }
    }
    for (const auto& [name, is] : after)
        if (before.count(name) == 0) {
            ++d.added;
            note(name, "absent", is);
        }
    return d;
}

// The swapping process: exchanges dest/sub and dest/link in a loop,
// holding each state up to `hold` microseconds (0: as fast as it can),
// counting the exchanges that happened in `swaps` (shared memory).
class racer {
public:
    racer(const fs::path& destination, std::atomic<long>* swaps, unsigned hold, unsigned seed) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int folder = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY);
            for (unsigned state = seed;;) {
                if (::syscall(SYS_renameat2, folder, "sub", folder, "link", RENAME_EXCHANGE) != 0) continue;
                swaps->fetch_add(1, std::memory_order_relaxed);
                state = state * 1103515245u + 12345u;
                if (hold != 0) ::usleep((state >> 8) % hold);
            }
        }
    }
    ~racer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    racer(const racer&) = delete;
    racer& operator=(const racer&) = delete;

private:
    pid_t pid_;
};

struct run_result {
    int code = -1;
    std::string output;
    bool stuck = false;        // still running after run_limit (then killed)
    bool left_behind = false;  // a process of its group outlived it
};

// Runs `program` in `folder` in a session of its own: without a terminal,
// or on a pseudo-terminal that answers every overwrite question with
// "yes to all".
run_result run(const fs::path& folder, const fs::path& program, const std::vector<std::string>& arguments,
               bool terminal) {
    run_result r;
    child tool({program, arguments, folder, terminal});
    if (!tool.started()) return r;
    const auto deadline = clock::now() + run_limit;
    std::size_t answered = 0;
    while (tool.read_some(milliseconds(100)) && clock::now() < deadline) {
        const std::size_t asked = tool.output().find("Overwrite it?", answered);
        if (terminal && asked != std::string::npos) {
            answered = asked + 1;
            if (!tool.type("a\n")) break;
        }
    }
    const child::end e = tool.wait(deadline - clock::now());
    r.code = e.code;
    r.output = tool.output();
    r.stuck = !e.in_time;
    r.left_behind = e.left_behind;
    return r;
}

class racing : public ::testing::Test {
protected:
    void SetUp() override {
        void* shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(shared, MAP_FAILED);
        swaps_ = new (shared) std::atomic<long>(0);
        // The file system must know the exchange (tmpfs and ext4 do).
        fs::create_directories(work / "probe" / "a");
        fs::create_directories(work / "probe" / "b");
        const fs::path probe = work / "probe";
        if (::syscall(SYS_renameat2, AT_FDCWD, (probe / "a").c_str(), AT_FDCWD, (probe / "b").c_str(),
                      RENAME_EXCHANGE) != 0)
            GTEST_SKIP() << "renameat2(RENAME_EXCHANGE) is not available here";
        fs::remove_all(probe);
        make_canary(canary(), shape);
        before_ = canary_state(canary());
    }
    void TearDown() override {
        if (swaps_ != nullptr) ::munmap(swaps_, sizeof(std::atomic<long>));
    }

    fs::path canary() const { return work / "canary"; }

    // A fresh destination with its link to the canary; `seeded`: old copies
    // in dest/sub.
    fs::path destination(int run, bool seeded) {
        const fs::path d = work / ("dest" + std::to_string(run));
        fs::create_directories(d);
        if (seeded) shape.seed(d / "sub");
        fs::create_directory_symlink(canary(), d / "link");
        return d;
    }

    struct tally {
        int runs = 0, succeeded = 0, damaged_runs = 0, stuck = 0, left_behind = 0;
        damage sum;  // summed over the runs
        std::string first_damage, first_failure;
    };

    // One racing run: the racer starts, the tool runs, the racer stops;
    // then the canary is compared and, when changed, made again.
    void race_once(tally& t, const fs::path& dest, const fs::path& folder, const fs::path& program,
                   const std::vector<std::string>& arguments, bool terminal) {
        // Tight swapping catches every check-then-use gap; held states let
        // a run get further into the tree before the link appears.
        static constexpr unsigned holds[] = {0, 20, 200, 2000};
        run_result r;
        {
            racer swapping(dest, swaps_, holds[t.runs % 4], static_cast<unsigned>(t.runs));
            r = run(folder, program, arguments, terminal);
        }
        ++t.runs;
        if (r.code == 0) ++t.succeeded;
        else if (t.first_failure.empty()) t.first_failure = "exit " + std::to_string(r.code) + ": " + r.output.substr(0, 300);
        if (r.stuck) ++t.stuck;
        if (r.left_behind) ++t.left_behind;
        const damage d = compare(before_, canary_state(canary()));
        if (d.total() != 0) {
            ++t.damaged_runs;
            t.sum.changed += d.changed;
            t.sum.removed += d.removed;
            t.sum.added += d.added;
            t.sum.overwritten += d.overwritten;
            if (t.first_damage.empty()) t.first_damage = d.first;
            fs::remove_all(canary());
            make_canary(canary(), shape);
            before_ = canary_state(canary());
        }
        std::error_code ignored;
        fs::remove_all(dest, ignored);  // the link is removed, not followed
    }

    void report(const char* tool, const tally& t) {
        std::printf("%s: %d racing runs (%d succeeded), %ld exchanges; canary changed in %d runs: %d entries "
                    "changed (%d files overwritten), %d removed, %d added\n",
                    tool, t.runs, t.succeeded, swaps_->load(), t.damaged_runs, t.sum.changed, t.sum.overwritten,
                    t.sum.removed, t.sum.added);
        if (!t.first_failure.empty()) std::printf("  a failed run: %s\n", t.first_failure.c_str());
        EXPECT_EQ(t.damaged_runs, 0) << tool << " changed the canary in " << t.damaged_runs << " of " << t.runs
                                     << " runs (" << t.sum.changed << " changed, " << t.sum.removed
                                     << " removed, " << t.sum.added << " added); the first: " << t.first_damage;
        EXPECT_EQ(t.stuck, 0) << tool;
        EXPECT_EQ(t.left_behind, 0) << tool;
        EXPECT_GT(t.runs, 0);
        EXPECT_GT(swaps_->load(), 0) << "the racer never swapped";
    }

    temp_dir home;
    temp_dir work;
    tree shape;
    std::atomic<long>* swaps_ = nullptr;
    std::map<std::string, std::string> before_;
};

// Fresh destinations without a terminal (a file found under a swapped name
// stops the run and its clean-up), and seeded ones on a terminal answered
// "yes to all" (replacements), in turn.
TEST_F(racing, the_stub_never_touches_the_folder_a_swapped_link_points_to) {
    const fs::path program = home / "setup";
    write_file(program, read_file(stub_path()) + shape.archive(canary()));
    fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
    tally t;
    const auto end = clock::now() + race_budget;
    for (int i = 0; i < race_max_runs && clock::now() < end; ++i) {
        const bool seeded = i % 2 == 1;
        const fs::path dest = destination(i, seeded);
        race_once(t, dest, dest, program, {"-q"}, seeded);
    }
    report("velk-sfx -q", t);
}

TEST_F(racing, velk_extract_never_touches_the_folder_a_swapped_link_points_to) {
    const fs::path archive = home / "a.velk";
    write_file(archive, shape.archive(canary()));
    tally t;
    const auto end = clock::now() + race_budget;
    for (int i = 0; i < race_max_runs && clock::now() < end; ++i) {
        const fs::path dest = destination(i, true);
        race_once(t, dest, work.path(), velk_path(),
                  {"extract", "-q", "--overwrite=all", "-o", dest.string(), archive.string()}, false);
    }
    report("velk extract --overwrite=all", t);
}

// Ctrl-C in the middle of a deep tree (1,000 nested folders, 20,000 empty
// files at the bottom) ends the stub: the signal is looked at between
// entries, not only between data. The time it took is printed, not judged.
TEST(interrupted, sigint_during_a_deep_tree_ends_the_stub) {
    temp_dir home, work;
    fv::archive_builder b;
    std::uint64_t parent = 0;
    for (int i = 0; i < 1000; ++i) parent = b.add_directory(parent, folder("d"));
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t f = b.add_file(parent, file("e" + std::to_string(i)));
        b.add_fork(f, fv::fork_type::data, 0, [](stream::output&) {});
    }
    fv::archive_builder::options o;
    o.block_codecs = {fv::codec::crc32()};
    const fs::path program = home / "setup";
    write_file(program, read_file(stub_path()) + archive_bytes(b, o));
    fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);

    child stub({program, {"-q"}, work.path()});
    ASSERT_TRUE(stub.started());
    // Signalled once the tree is under way.
    stub.wait_until([&] { return fs::exists(work / "d"); }, std::chrono::seconds(10));
    stub.pause(milliseconds(200));
    if (stub.ended()) {
        std::printf("the stub finished the deep tree before the signal (%.2f s)\n",
                    std::chrono::duration<double>(stub.elapsed()).count());
        EXPECT_LT(stub.wait(std::chrono::seconds(10)).code, 128) << stub.output();
        return;
    }
    stub.signal(SIGINT);
    const child::end e = stub.wait(std::chrono::seconds(10));
    std::printf("SIGINT to the stub in a 1,000-deep tree: %s after %.2f s\n", e.in_time ? "ended" : "still running",
                std::chrono::duration<double>(e.after_signal).count());
    EXPECT_TRUE(e.in_time) << "the stub ran on for 10 s after SIGINT";
    if (e.in_time) {
        EXPECT_EQ(e.code, 1) << stub.output();
    }
    EXPECT_FALSE(e.left_behind) << "a process of the stub's group is still running";
}

}  // namespace
}  // namespace velmora::test
