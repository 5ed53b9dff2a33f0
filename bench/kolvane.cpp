// Method 0 (the context model) against 7-Zip's PPMd at the same order and
// memory, measured in the same run.
//
// Usage: bench_kolvane CORPUS_DIR [EXTENT [ORDER...]]
//   corpus: bench/make-corpus.sh; defaults: extent 24, orders 8 and 16.
//   BENCH_RUNS (environment, default 3): runs per measurement; the best
//   CPU time counts, which keeps a busy machine from deciding the figures.
//   The runs of both codecs take turns, and the "enc/7z" and "dec/7z"
//   columns give the median, over the runs, of our speed over 7-Zip's in
//   the same turn: a machine whose speed drifts moves both runs of a turn
//   alike, so the ratio moves less than either speed.
//   BENCH_FILES (environment): the corpus files to measure, separated by
//   spaces (default: all four).
//
// Every run is a child process that streams a file from disk to disk; the
// table gives the child's CPU time (user + system) as MB/s of uncompressed
// data and its peak resident memory, for our codec and for
// `7zz a -m0=PPMd:o=N:mem=E -mmt=1` / `7zz e` (which drops the stored
// folders, so that a corpus given by a relative path checks out too). Sizes
// are the compressed payloads (7-Zip's "Packed Size", ours with the two
// parameter bytes).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "algorithm/kolvane/compressor.h"
#include "algorithm/kolvane/decompressor.h"
#include "stream/input.h"
#include "stream/output.h"
#include "un/exception.h"

namespace {

class fd_input : public stream::input {
public:
    explicit fd_input(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {
        if (fd_ < 0) throw un::exception("cannot open " + path, "bench");
    }
    ~fd_input() override { ::close(fd_); }

protected:
    std::uint32_t do_read(void* buffer, std::uint32_t count) override {
        ssize_t r = ::read(fd_, buffer, count);
        if (r < 0) throw un::exception("read failed", "bench");
        at_ += static_cast<std::uint64_t>(r);
        return static_cast<std::uint32_t>(r);
    }
    std::int32_t do_get() override {
        std::uint8_t b;
        return do_read(&b, 1) == 1 ? b : -1;
    }
    std::uint64_t do_position() override { return at_; }

private:
    int fd_;
    std::uint64_t at_ = 0;
};

// Collects writes in 64 KiB and writes them to a file descriptor.
class fd_output : public stream::output {
public:
    explicit fd_output(const std::string& path) : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {
        if (fd_ < 0) throw un::exception("cannot create " + path, "bench");
        buffer_.reserve(65536);
    }
    ~fd_output() override {
        flush();
        ::close(fd_);
    }

    using stream::output::write;
    void write(const void* buffer, std::uint32_t count) override {
        const auto* b = static_cast<const std::uint8_t*>(buffer);
        if (buffer_.size() + count > 65536) flush();
        if (count >= 65536) {
            drain(b, count);
        } else {
            buffer_.insert(buffer_.end(), b, b + count);
        }
        at_ += count;
    }
    void put(std::uint8_t byte) override { write(&byte, 1); }
    std::uint64_t position() override { return at_; }
    void flush() override {
        drain(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

private:
    void drain(const std::uint8_t* b, std::size_t n) {
        while (n > 0) {
            ssize_t w = ::write(fd_, b, n);
            if (w <= 0) throw un::exception("write failed", "bench");
            b += w;
            n -= static_cast<std::size_t>(w);
        }
    }

    int fd_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t at_ = 0;
};

struct measure {
    double cpu_seconds = 0;
    double peak_mib = 0;
    bool ok = false;
};

// Runs `work` in a child process and reports its CPU time and peak memory.
measure in_child(const std::function<int()>& work) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int rc = 1;
        try {
            rc = work();
        } catch (const un::exception& e) {
            std::fprintf(stderr, "%s: %s\n", e.where().c_str(), e.what().c_str());
        }
        std::_Exit(rc);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    measure m;
    m.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

// The median of the values (none: 0).
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t h = v.size() / 2;
    return v.size() % 2 != 0 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// Our speed over theirs for one turn: their time over ours.
double speed_ratio(const measure& ours, const measure& theirs) {
    return ours.cpu_seconds > 0 ? theirs.cpu_seconds / ours.cpu_seconds : 0;
}

// Keeps the best of several runs: least CPU time, most memory, all must
// succeed.
void keep_best(measure& best, const measure& m, bool first) {
    if (first) {
        best = m;
        return;
    }
    best.ok = best.ok && m.ok;
    if (m.cpu_seconds < best.cpu_seconds) best.cpu_seconds = m.cpu_seconds;
    if (m.peak_mib > best.peak_mib) best.peak_mib = m.peak_mib;
}

measure run_command(const std::vector<std::string>& args) {
    return in_child([&] {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        return 127;
    });
}

std::uint64_t file_size(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fclose(f);
    return static_cast<std::uint64_t>(n);
}

bool same_files(const std::string& a, const std::string& b) {
    return std::system(("cmp -s '" + a + "' '" + b + "'").c_str()) == 0;
}

std::uint64_t packed_size_7z(const std::string& archive) {
    std::FILE* p = ::popen(("7zz l -slt '" + archive + "'").c_str(), "r");
    if (!p) return 0;
    char line[512];
    std::uint64_t size = 0;
    while (std::fgets(line, sizeof line, p))
        if (std::strncmp(line, "Packed Size = ", 14) == 0) size = std::strtoull(line + 14, nullptr, 10);
    ::pclose(p);
    return size;
}

double mb_per_s(std::uint64_t bytes, const measure& m) {
    return m.cpu_seconds > 0 ? static_cast<double>(bytes) / 1e6 / m.cpu_seconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR [EXTENT [ORDER...]]\n", argv[0]);
        return 2;
    }
#ifndef NDEBUG
    std::printf("warning: assertions are on; build with -DCMAKE_BUILD_TYPE=Release for real figures\n");
#endif
    const std::string corpus = argv[1];
    const unsigned extent = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 24;
    std::vector<unsigned> orders;
    for (int i = 3; i < argc; ++i) orders.push_back(static_cast<unsigned>(std::atoi(argv[i])));
    if (orders.empty()) orders = {8, 16};
    const char* runs_text = std::getenv("BENCH_RUNS");
    const unsigned runs = runs_text && std::atoi(runs_text) > 0 ? static_cast<unsigned>(std::atoi(runs_text)) : 3;

    char dir_template[] = "/tmp/bench_kolvane.XXXXXX";
    const std::string work = ::mkdtemp(dir_template);
    const std::string packed = work + "/packed", unpacked = work + "/unpacked", archive = work + "/a.7z";
    const std::string out7 = work + "/x";

    std::printf("extent %u (model memory %u MiB); MB/s of uncompressed data per CPU second, best of %u\n",
                extent, (1u << extent) >> 20, runs);
    std::printf("%-11s %5s | %10s %10s | %8s %8s | %8s %8s | %6s %6s | %8s %8s\n", "file", "order", "size",
                "7z size", "enc MB/s", "7z enc", "dec MB/s", "7z dec", "enc/7z", "dec/7z", "peak MiB", "7z peak");
    std::vector<std::string> names = {"source.txt", "docs.txt", "x86.bin", "tree.tar"};
    if (const char* files = std::getenv("BENCH_FILES")) {
        names.clear();
        for (const char* p = files; *p != 0;) {
            const char* e = p + std::strcspn(p, " ");
            if (e != p) names.emplace_back(p, e);
            p = *e != 0 ? e + 1 : e;
        }
    }
    for (const std::string& name_text : names) {
        const char* name = name_text.c_str();
        const std::string input = corpus + "/" + name;
        const std::uint64_t size = file_size(input);
        if (size == 0) {
            std::fprintf(stderr, "missing %s\n", input.c_str());
            return 1;
        }
        for (unsigned order : orders) {
            // The four measurements take turns, so that a machine whose speed
            // drifts (other tenants, clocks) weighs on both codecs alike.
            measure enc, dec, enc7, dec7;
            std::vector<double> enc_ratio, dec_ratio;
            for (unsigned run = 0; run < runs; ++run) {
                const bool first = run == 0;
                const measure e = in_child([&] {
                    fd_input in(input);
                    fd_output out(packed);
                    algorithm::kolvane::compressor packer(&out, order, extent);
                    std::vector<std::uint8_t> block(65536);
                    while (std::uint32_t n = in.read(block.data(), 65536)) packer.write(block.data(), n);
                    packer.finish();
                    return 0;
                });
                std::remove(archive.c_str());
                const measure e7 = run_command({"7zz", "a", "-m0=PPMd:o=" + std::to_string(order) + ":mem=" + std::to_string(extent),
                                                "-mmt=1", archive, input});
                const measure d = in_child([&] {
                    fd_input in(packed);
                    fd_output out(unpacked);
                    algorithm::kolvane::decompressor unpacker(&in);
                    std::vector<std::uint8_t> block(65536);
                    while (std::uint32_t n = unpacker.read(block.data(), 65536)) out.write(block.data(), n);
                    unpacker.finish();
                    return 0;
                });
                std::system(("rm -rf '" + out7 + "'").c_str());
                const measure d7 = run_command({"7zz", "e", "-y", "-o" + out7, archive});
                keep_best(enc, e, first);
                keep_best(enc7, e7, first);
                keep_best(dec, d, first);
                keep_best(dec7, d7, first);
                enc_ratio.push_back(speed_ratio(e, e7));
                dec_ratio.push_back(speed_ratio(d, d7));
            }
            const bool ok = enc.ok && dec.ok && same_files(input, unpacked);
            const bool ok7 = enc7.ok && dec7.ok && same_files(input, out7 + "/" + name);

            std::printf("%-11s %5u | %10llu %10llu | %8.2f %8.2f | %8.2f %8.2f | %6.2f %6.2f | %8.1f %8.1f%s%s\n", name,
                        order, static_cast<unsigned long long>(file_size(packed)),
                        static_cast<unsigned long long>(packed_size_7z(archive)), mb_per_s(size, enc),
                        mb_per_s(size, enc7), mb_per_s(size, dec), mb_per_s(size, dec7), median(enc_ratio),
                        median(dec_ratio), std::max(enc.peak_mib, dec.peak_mib), std::max(enc7.peak_mib, dec7.peak_mib),
                        ok ? "" : "  ROUND TRIP FAILED", ok7 ? "" : "  7zz FAILED");
        }
    }
    std::system(("rm -rf '" + work + "'").c_str());
    return 0;
}
