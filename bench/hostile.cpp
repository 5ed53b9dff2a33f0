// Peak memory and CPU time of reading archives of hostile shapes, against
// the archive's size: deep folder chains, wide folders, many empty files
// at the bottom of a deep chain, and a chain of 16 algorithm entries (15
// digests and a compressor) over a large block of zeros.
//
// Then deep trees extracted by the programs themselves, the Linux
// self-extractor (-q) and velk extract, timed as whole processes: 250, 500
// and 1,000 nested folders over 5,000 empty files (cost should grow with
// the depth, not with depth times files), and 2,000 over 20,000.
//
// Usage: bench_hostile [--library | --programs] [--timeout=SECONDS] [--runs=N] [SCALE]
//   (default: both parts, 120 s a run, 1 run; SCALE 1: the largest shape
//   has 2,000 folders and 20,000 files; 0.5 halves every count)
//
// Every archive is written with the writer into a temporary folder, then
// read in a fresh child process (extracted below a new folder, or tested into
// nothing) so that its own peak resident set (VmHWM) and CPU
// seconds are what is measured. The first line is a child that reads an
// empty archive: its figures are the floor of every other line. A run past
// the timeout is killed with its process group and shown as such.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "format/velk/archive.h"
#include "format/velk/walk.h"
#include "format/velk/writer/archive_builder.h"
#include "format/velk/writer/writer.h"
#include "io/item.h"
#include "io/path.h"
#include "stream/counting_output.h"
#include "stream/output.h"
#include "un/exception.h"

namespace {

namespace fs = std::filesystem;
namespace fv = format::velk;

// Writes the archive straight into a file, so that no shape is held whole.
class file_output : public stream::output {
public:
    explicit file_output(const fs::path& p) : f_(std::fopen(p.c_str(), "wb")) {
        if (f_ == nullptr) {
            std::perror(p.c_str());
            std::exit(1);
        }
    }
    ~file_output() override { std::fclose(f_); }
    using stream::output::write;
    void write(const void* bytes, std::uint32_t count) override {
        std::fwrite(bytes, 1, count, f_);
        at_ += count;
    }
    void put(std::uint8_t byte) override {
        std::fputc(byte, f_);
        ++at_;
    }
    std::uint64_t position() override { return at_; }

private:
    std::FILE* f_;
    std::uint64_t at_ = 0;
};

void write_archive(const fs::path& p, const fv::archive_builder& builder, const fv::archive_builder::options& o) {
    file_output out(p);
    fv::writer w(out);
    builder.write(w, o);
}

fv::property_block named(const std::string& name) {
    fv::property_block b;
    b.name(name);
    return b;
}

// `depth` nested folders, `files` empty files in the deepest one.
fv::archive_builder deep_with_files(int depth, int files) {
    fv::archive_builder b;
    std::uint64_t parent = 0;
    for (int i = 0; i < depth; ++i) parent = b.add_directory(parent, named("d"));
    for (int i = 0; i < files; ++i) {
        std::uint64_t f = b.add_file(parent, named("f" + std::to_string(i)));
        b.add_fork(f, fv::fork_type::data, 0, [](stream::output&) {});
    }
    return b;
}

// `folders` folders side by side, each with one empty file.
fv::archive_builder wide(int folders) {
    fv::archive_builder b;
    for (int i = 0; i < folders; ++i) {
        std::uint64_t d = b.add_directory(0, named("d" + std::to_string(i)));
        std::uint64_t f = b.add_file(d, named("f"));
        b.add_fork(f, fv::fork_type::data, 0, [](stream::output&) {});
    }
    return b;
}

// One file of `megabytes` MiB of zeros.
fv::archive_builder zeros(std::uint64_t megabytes) {
    fv::archive_builder b;
    std::uint64_t f = b.add_file(0, named("zeros"));
    b.add_fork(f, fv::fork_type::data, megabytes << 20, [megabytes](stream::output& out) {
        static const std::vector<std::uint8_t> block(1 << 20);
        for (std::uint64_t i = 0; i < megabytes; ++i) out.write(block.data(), static_cast<std::uint32_t>(block.size()));
    });
    return b;
}

class discarding : public fv::walk_events {
public:
    stream::output& fork_begun(const fv::fork_piece&) override { return sink_; }

private:
    stream::counting_output sink_;
};

enum class action { extract, test };

// Reads the archive in a child; its figures from wait4.
struct figures {
    bool ok = false;
    bool timed_out = false;
    double megabytes_peak = 0;
    double cpu_seconds = 0;     // user and system
    double user_seconds = 0;
    double system_seconds = 0;  // of which in the system
    double wall_seconds = 0;
};

// The child: reads the archive, then prints its peak resident set (kB).
int child_main(const fs::path& archive, const fs::path& destination, action what) {
    int code = 0;
    try {
        io::file source(io::path(any::string::from_narrow(archive.string()), true));
        source.data().open();
        fv::archive reader(source, nullptr);
        if (what == action::extract) {
            fs::create_directories(destination);
            io::directory target(io::path(any::string::from_narrow(destination.string()), true));
            reader.extract(target, true);
        } else {
            reader.open_sequential();
            discarding events;
            reader.walk(events, fv::block_data::decode);
        }
        source.data().close(false);
    } catch (const un::exception& e) {
        std::fprintf(stderr, "  %s: %s\n", e.where().c_str(), e.what().c_str());
        code = 1;
    }
    // A fresh image's high-water mark: ru_maxrss would also count the
    // parent's pages that a forked child starts with.
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, "VmHWM:", 6) == 0) std::fputs(line + 6, stdout);
    if (status != nullptr) std::fclose(status);
    return code;
}

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Waits for `child` (the leader of its own process group when it was
// spawned so), calling `poll` meanwhile; past `timeout` seconds the group is
// killed and the figures say so.
template <class Poll>
figures reap(pid_t child, double timeout, Poll poll) {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::duration<double>(timeout);
    figures f;
    int status = 0;
    rusage usage{};
    for (;;) {
        poll();
        const pid_t done = ::wait4(child, &status, WNOHANG, &usage);
        if (done == child) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            f.timed_out = true;
            ::kill(-child, SIGKILL);
            ::kill(child, SIGKILL);
            ::wait4(child, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    poll();
    f.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.ok = !f.timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    f.user_seconds = seconds_of(usage.ru_utime);
    f.system_seconds = seconds_of(usage.ru_stime);
    f.cpu_seconds = f.user_seconds + f.system_seconds;
    f.megabytes_peak = static_cast<double>(usage.ru_maxrss) / 1024;  // kB
    return f;
}

figures measure(const fs::path& archive, const fs::path& destination, action what, double timeout) {
    std::fflush(nullptr);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (child == 0) {
        ::setpgid(0, 0);
        ::dup2(pipe_fds[1], 1);
        ::close(pipe_fds[0]);
        std::string a = archive.string(), d = destination.string();
        std::string w = what == action::extract ? "extract" : "test";
        char child_flag[] = "--child";
        char* argv[] = {child_flag, child_flag, a.data(), d.data(), w.data(), nullptr};
        ::execv("/proc/self/exe", argv);
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
    std::string report;
    figures f = reap(child, timeout, [&report, fd = pipe_fds[0]] {
        char buffer[256];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
    });
    ::close(pipe_fds[0]);
    f.megabytes_peak = std::atof(report.c_str()) / 1024;  // kB
    return f;
}

struct shape {
    std::string name;
    std::function<fv::archive_builder()> build;
    fv::archive_builder::options settings;
    action what;
};

// Runs `argv` in `folder` as a process group of its own, its input and
// output /dev/null, and times it from outside.
figures run_program(const std::vector<std::string>& argv, const fs::path& folder, double timeout) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<std::string> words = argv;
    std::vector<char*> pointers;
    for (std::string& w : words) pointers.push_back(w.data());
    pointers.push_back(nullptr);
    pid_t child = 0;
    const int failed = posix_spawn(&child, pointers[0], &actions, &attributes, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", pointers[0], std::strerror(failed));
        std::exit(1);
    }
    return reap(child, timeout, [] {});
}

// Deep trees are past PATH_MAX: rm walks them by descriptor.
void remove_tree(const fs::path& p) {
    if (fs::exists(fs::symlink_status(p))) run_program({"/bin/rm", "-rf", p.string()}, fs::current_path(), 600);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The deep trees, extracted by the stub and by velk extract.
void programs(const fs::path& work, double timeout, int runs, const std::function<int(int)>& n) {
    const std::string stub = VELMORA_BENCH_STUB, velk = VELMORA_BENCH_VELK;
    const std::string stub_bytes = [&stub] {
        std::FILE* f = std::fopen(stub.c_str(), "rb");
        std::string bytes;
        char buffer[1 << 16];
        for (std::size_t got; f != nullptr && (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, got);
        if (f != nullptr) std::fclose(f);
        return bytes;
    }();
    if (stub_bytes.empty()) {
        std::fprintf(stderr, "cannot read the stub %s\n", stub.c_str());
        std::exit(1);
    }
    struct tree {
        int depth, files;
    };
    const std::vector<tree> trees = {
        {n(250), n(5000)}, {n(500), n(5000)}, {n(1000), n(5000)}, {n(2000), n(20000)}};
    fv::archive_builder::options plain;
    plain.restore_folder_times = true;

    std::printf("\nWhole processes, median of %d run%s (wall, user and system seconds; peak MiB), each run killed "
                "after %.0f s:\n",
                runs, runs == 1 ? "" : "s", timeout);
    std::printf("%-34s %10s %-30s %8s %8s %8s %8s\n", "tree", "archive", "program", "wall s", "user s", "sys s",
                "peak MiB");
    for (const tree& t : trees) {
        const fs::path archive = work / "deep.velk", sfx = work / "deep-sfx", destination = work / "out";
        write_archive(archive, deep_with_files(t.depth, t.files), plain);
        {
            std::FILE* out = std::fopen(sfx.c_str(), "wb");
            std::FILE* in = std::fopen(archive.c_str(), "rb");
            std::fwrite(stub_bytes.data(), 1, stub_bytes.size(), out);
            char buffer[1 << 16];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) std::fwrite(buffer, 1, got, out);
            std::fclose(in);
            std::fclose(out);
            fs::permissions(sfx, fs::perms::owner_all, fs::perm_options::add);
        }
        const std::string name = std::to_string(t.depth) + " deep, " + std::to_string(t.files) + " empty files";
        struct program {
            std::string label;
            std::vector<std::string> argv;
            bool in_destination;  // the stub extracts into its current folder
        };
        const std::vector<program> commands = {
            {"self-extractor -q", {sfx.string(), "-q"}, true},
            {"velk extract -q", {velk, "extract", "-q", "-o", destination.string(), archive.string()}, false},
        };
        for (const program& p : commands) {
            std::vector<double> wall, user, system, peak;
            bool ok = true, timed_out = false;
            for (int r = 0; r < runs && !timed_out; ++r) {
                remove_tree(destination);
                fs::create_directories(destination);
                const figures f = run_program(p.argv, p.in_destination ? destination : work, timeout);
                ok = ok && f.ok;
                timed_out = f.timed_out;
                wall.push_back(f.wall_seconds);
                user.push_back(f.user_seconds);
                system.push_back(f.system_seconds);
                peak.push_back(f.megabytes_peak);
            }
            remove_tree(destination);
            if (timed_out) {
                std::printf("%-34s %10llu %-30s did not finish within %.0f s (%.1f user, %.1f system by then)\n",
                            name.c_str(), static_cast<unsigned long long>(fs::file_size(archive)), p.label.c_str(),
                            timeout, user.back(), system.back());
            } else {
                std::printf("%-34s %10llu %-30s %8.2f %8.2f %8.2f %8.1f%s\n", name.c_str(),
                            static_cast<unsigned long long>(fs::file_size(archive)), p.label.c_str(), median(wall),
                            median(user), median(system), median(peak), ok ? "" : "  (failed)");
            }
            std::fflush(stdout);
        }
        fs::remove(archive);
        fs::remove(sfx);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
        return child_main(argv[2], argv[3], std::strcmp(argv[4], "extract") == 0 ? action::extract : action::test);
#ifndef NDEBUG
    std::fprintf(stderr, "warning: assertions are on; figures are not representative\n");
#endif
    bool library = true, whole = true;
    double timeout = 120, scale = 1.0;
    int runs = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--library") {
            whole = false;
        } else if (a == "--programs") {
            library = false;
        } else if (a.rfind("--timeout=", 0) == 0) {
            timeout = std::atof(a.c_str() + 10);
        } else if (a.rfind("--runs=", 0) == 0) {
            runs = std::max(1, std::atoi(a.c_str() + 7));
        } else if (a == "-h" || a == "--help") {
            std::printf("usage: bench_hostile [--library | --programs] [--timeout=SECONDS] [--runs=N] [SCALE]\n");
            return 0;
        } else {
            scale = std::atof(a.c_str());
            if (scale <= 0) {
                std::fprintf(stderr, "bench_hostile: not a scale: %s\n", a.c_str());
                return 2;
            }
        }
    }
    auto n = [scale](int count) { return std::max(1, static_cast<int>(count * scale)); };

    const fs::path work = fs::temp_directory_path() / ("velk-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);

    if (whole) programs(work, timeout, runs, n);
    if (!library) {
        remove_tree(work);
        return 0;
    }

    fv::archive_builder::options plain;
    plain.restore_folder_times = true;
    fv::archive_builder::options chain = plain;
    for (int i = 0; i < 15; ++i) chain.block_codecs.push_back(fv::codec::crc32());
    chain.block_codecs.push_back(fv::codec::kolvane(20, 4));
    fv::archive_builder::options stored_chain = plain;
    for (int i = 0; i < 16; ++i) stored_chain.block_codecs.push_back(fv::codec::crc32());

    std::vector<shape> shapes = {
        {"empty archive (floor)", [] { return fv::archive_builder(); }, plain, action::extract},
        {"deep: " + std::to_string(n(500)) + " folders, 1 file", [&] { return deep_with_files(n(500), 1); }, plain,
         action::extract},
        {"deep: " + std::to_string(n(2000)) + " folders, 1 file", [&] { return deep_with_files(n(2000), 1); }, plain,
         action::extract},
        {"wide: " + std::to_string(n(5000)) + " folders, a file each", [&] { return wide(n(5000)); }, plain,
         action::extract},
        {"wide: " + std::to_string(n(20000)) + " folders, a file each", [&] { return wide(n(20000)); }, plain,
         action::extract},
        {std::to_string(n(2000)) + " deep, " + std::to_string(n(5000)) + " empty files",
         [&] { return deep_with_files(n(2000), n(5000)); }, plain, action::extract},
        {std::to_string(n(2000)) + " deep, " + std::to_string(n(20000)) + " empty files",
         [&] { return deep_with_files(n(2000), n(20000)); }, plain, action::extract},
        {"16 CRC-32s over " + std::to_string(n(64)) + " MiB of zeros, stored (test)",
         [&] { return zeros(static_cast<std::uint64_t>(n(64))); }, stored_chain, action::test},
        {"15 CRC-32s + context over " + std::to_string(n(64)) + " MiB of zeros (test)",
         [&] { return zeros(static_cast<std::uint64_t>(n(64))); }, chain, action::test},
        {"15 CRC-32s + context over " + std::to_string(n(256)) + " MiB of zeros (test)",
         [&] { return zeros(static_cast<std::uint64_t>(n(256))); }, chain, action::test},
    };

    std::printf("\nIn-process reading, a child each (each killed after %.0f s):\n", timeout);
    std::printf("%-46s %12s %10s %8s %8s %10s\n", "shape", "archive", "peak MiB", "CPU s", "of sys", "CPU s/MiB");
    int index = 0;
    for (const shape& s : shapes) {
        const fs::path archive = work / ("a" + std::to_string(index) + ".velk");
        const fs::path destination = work / ("x" + std::to_string(index));
        ++index;
        write_archive(archive, s.build(), s.settings);
        const auto size = fs::file_size(archive);
        figures f = measure(archive, destination, s.what, timeout);
        const double mib = static_cast<double>(size) / (1 << 20);
        std::printf("%-46s %12llu %10.1f %8.2f %8.2f %10.2f%s\n", s.name.c_str(), static_cast<unsigned long long>(size),
                    f.megabytes_peak, f.cpu_seconds, f.system_seconds, f.cpu_seconds / mib, f.timed_out ? "  (killed at the timeout)" : f.ok ? "" : "  (failed)");
        remove_tree(destination);
        std::error_code ignored;
        fs::remove(archive, ignored);
    }
    remove_tree(work);
    return 0;
}
