// Peak memory and CPU time of reading archives of hostile shapes, against
// the archive's size: deep folder chains, wide folders, many empty files
// at the bottom of a deep chain, and a chain of 16 algorithm entries (15
// digests and a compressor) over a large block of zeros.
//
// Usage: bench_hostile [SCALE]   (default 1: the largest shape has 2,000
// folders and 20,000 files; 0.5 halves every count)
//
// Every archive is written with the writer into a temporary folder, then
// read in a fresh child process (extracted below a new folder, or tested into
// nothing) so that its own peak resident set (VmHWM) and CPU
// seconds are what is measured. The first line is a child that reads an
// empty archive: its figures are the floor of every other line.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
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
    double megabytes_peak = 0;
    double cpu_seconds = 0;     // user and system
    double system_seconds = 0;  // of which in the system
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

figures measure(const fs::path& archive, const fs::path& destination, action what) {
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
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    figures f;
    f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    f.megabytes_peak = std::atof(report.c_str()) / 1024;  // kB
    f.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    f.system_seconds = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
    return f;
}

struct shape {
    std::string name;
    std::function<fv::archive_builder()> build;
    fv::archive_builder::options settings;
    action what;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
        return child_main(argv[2], argv[3], std::strcmp(argv[4], "extract") == 0 ? action::extract : action::test);
#ifndef NDEBUG
    std::fprintf(stderr, "warning: assertions are on; figures are not representative\n");
#endif
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    auto n = [scale](int count) { return std::max(1, static_cast<int>(count * scale)); };

    const fs::path work = fs::temp_directory_path() / ("velk-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);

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

    std::printf("%-46s %12s %10s %8s %8s %10s\n", "shape", "archive", "peak MiB", "CPU s", "of sys", "CPU s/MiB");
    int index = 0;
    for (const shape& s : shapes) {
        const fs::path archive = work / ("a" + std::to_string(index) + ".velk");
        const fs::path destination = work / ("x" + std::to_string(index));
        ++index;
        write_archive(archive, s.build(), s.settings);
        const auto size = fs::file_size(archive);
        figures f = measure(archive, destination, s.what);
        const double mib = static_cast<double>(size) / (1 << 20);
        std::printf("%-46s %12llu %10.1f %8.2f %8.2f %10.2f%s\n", s.name.c_str(), static_cast<unsigned long long>(size),
                    f.megabytes_peak, f.cpu_seconds, f.system_seconds, f.cpu_seconds / mib, f.ok ? "" : "  (failed)");
        std::error_code ignored;
        fs::remove_all(destination, ignored);
        fs::remove(archive, ignored);
    }
    fs::remove_all(work);
    return 0;
}
