// Block-sorting codec against `bzip2 -9` / `bzip2 -d` on the shared corpus.
//
// Usage: bench_pelamir CORPUS_DIR [EXTENT [threads]]   (corpus: bench/make-corpus.sh)
//
// Every run is a child process that streams a file from disk to disk, as the
// command-line tool does; the table gives the child's CPU time (user +
// system) as MB/s of uncompressed data, and its peak resident memory. The
// default extent 20 (1 MiB blocks) is the nearest to bzip2's 900 KB blocks.
// A second table times the codec's inner stages in this process, and a
// third the whole corpus (the four files as one buffer, 4 MiB blocks) in
// this process on 1, 2, 4 and all threads, by the wall clock, with CRC-32.
// A third argument `threads` runs only that table.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <thread>

#include "algorithm/crc32.h"
#include "algorithm/pelamir/compressor.h"
#include "algorithm/pelamir/decompressor.h"
#include "algorithm/pelamir/detail/transform.h"
#include "stream/array_stream.h"
#include "stream/input.h"
#include "stream/output.h"
#include "stream/vector_output.h"
#include "un/exception.h"

namespace {

// Streams a file through stdio, so that a child's peak memory reflects the codec and not a file
// held whole. The constructor throws if the file does not open; the destructor then does not run,
// so fclose() is not given a null pointer.
class file_input : public stream::input {
public:
    explicit file_input(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {
        if (!file_) throw un::exception("cannot open " + path, "bench");
    }
    ~file_input() override { std::fclose(file_); }

protected:
    // A short count is passed on as it is, and 0 at the end of the file stops the loop in copy().
    std::uint32_t do_read(void* buffer, std::uint32_t count) override {
        const auto r = static_cast<std::uint32_t>(std::fread(buffer, 1, count, file_));
        at_ += r;
        return r;
    }
    std::int32_t do_get() override {
        const int c = std::fgetc(file_);
        if (c == EOF) return -1;
        // The position moves on for a real byte but not at the end of the file.
        ++at_;
        return c;
    }
    std::uint64_t do_position() override { return at_; }

private:
    std::FILE* file_;
    std::uint64_t at_ = 0;
};

// The writing counterpart of file_input. The last bytes may sit in the stdio buffer until the
// destructor closes the file, so the object must be gone before the child calls _exit(), which
// does not flush.
class file_output : public stream::output {
public:
    explicit file_output(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
        if (!file_) throw un::exception("cannot create " + path, "bench");
    }
    ~file_output() override { std::fclose(file_); }

    using stream::output::write;
    void write(const void* buffer, std::uint32_t count) override {
        if (buffer == nullptr || count == 0) return;
        std::fwrite(buffer, 1, count, file_);
        at_ += count;
    }
    void put(std::uint8_t byte) override {
        std::fputc(byte, file_);
        ++at_;
    }
    std::uint64_t position() override { return at_; }

private:
    std::FILE* file_;
    std::uint64_t at_ = 0;
};

// Used for the child processes and for the threads table alike.
constexpr int rounds = 3;

// The fields double as the state of keep_best(): a fresh object (ok false, seconds 0) means no run
// yet, and seconds of -1 means that a run has failed.
struct measure {
    double seconds = 0;  // CPU, user + system; -1 once a run has failed
    double peak_mb = 0;  // resident
    bool ok = false;
};

// Reaps the child and turns its exit status and resource usage into a figure. wait4() reports the
// usage of this one child, where getrusage() would add up all children waited for so far.
measure finish_child(pid_t pid) {
    int status = 0;
    rusage usage{};
    measure m;
    if (wait4(pid, &status, 0, &usage) != pid) return m;
    // A child ended by a signal counts as failed too; the exit status has a meaning only when
    // WIFEXITED holds.
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // User and system parts are added separately: 1 s + 0 s and 700,000 + 600,000 microseconds
    // make 2.3 s.
    m.seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Linux gives ru_maxrss in KiB, so this yields MiB.
    m.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return m;
}

// The shortest time and the largest peak of the runs so far; a failed run
// fails the figure.
void keep_best(measure& best, const measure& run) {
    // The -1 is sticky: the test below refuses later good runs, so one failure shows as "failed"
    // in the table.
    if (!run.ok) {
        best.ok = false;
        best.seconds = -1;
        return;
    }
    if (best.seconds < 0) return;
    // With no run yet, ok is false and the first time is taken even though it is not below the
    // initial 0. Runs of 2.0, 1.8 and 1.9 s leave 1.8.
    if (!best.ok || run.seconds < best.seconds) best.seconds = run.seconds;
    best.peak_mb = std::max(best.peak_mb, run.peak_mb);
    best.ok = true;
}

// Runs the work in a forked copy of this process. Changes it makes to variables are lost to the
// parent; what comes back is the files it wrote, its exit status and its usage.
measure in_child(const std::function<void()>& work) {
    // Empties the buffer before the fork, so that the child does not start with a copy of pending
    // table text.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        try {
            // An exception of another type ends the child through std::terminate, which the parent
            // also sees as a failed run.
            work();
        } catch (const un::exception& e) {
            std::fprintf(stderr, "%s: %s\n", e.where().c_str(), e.what().c_str());
            _exit(1);
        }
        // The streams created by the work are already destroyed and closed here. _exit() skips the
        // exit handlers and stdio buffers inherited from the parent.
        _exit(0);
    }
    return finish_child(pid);
}

// Runs an external program with the two files as its standard input and output, so that it streams
// from disk to disk like the codec's own child.
measure run_program(const std::vector<std::string>& argv, const std::string& in, const std::string& out) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        const int from = open(in.c_str(), O_RDONLY);
        const int to = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (from < 0 || to < 0) _exit(1);
        // Descriptors 0 and 1 stay open across the exec, which is how the program gets the files.
        dup2(from, 0);
        dup2(to, 1);
        std::vector<char*> args;
        // execvp() wants non-const pointers but does not write through them; the strings live in
        // `argv` until the process image is replaced.
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only if the exec fails, for instance when the program is not installed; the
        // non-zero code makes the figure "failed".
        _exit(127);
    }
    return finish_child(pid);
}

// Copies until a read returns 0. It does not finish the target: a caller that copies into a
// compressor must call finish() itself.
void copy(stream::input& from, stream::output& to) {
    std::vector<std::uint8_t> piece(65536);
    while (const std::uint32_t r = from.read(piece.data(), static_cast<std::uint32_t>(piece.size()))) {
        to.write(piece.data(), r);
    }
}

long file_size(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // -1 keeps a missing file apart from an empty one, which gives 0.
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fclose(f);
    return n;
}

// Gives text, not a number, so that a failed run can stand in the same column. 50,000,000 bytes in
// 2.5 s give "20.0"; a time of 0 gives "0.0" instead of a division by zero.
std::string mbps(long bytes, const measure& m) {
    if (!m.ok) return "failed";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", m.seconds > 0 ? static_cast<double>(bytes) / 1e6 / m.seconds : 0.0);
    return text;
}

bool same_file(const std::string& a, const std::string& b) {
    std::FILE* fa = std::fopen(a.c_str(), "rb");
    std::FILE* fb = std::fopen(b.c_str(), "rb");
    // A file that cannot be opened counts as different, and the loop is then skipped.
    bool same = fa && fb;
    while (same) {
        const int ca = std::fgetc(fa), cb = std::fgetc(fb);
        if (ca != cb) same = false;
        // Needed to end the loop when both files end together, as `same` is still true then. If
        // one file is shorter, its EOF has already differed from the other's byte.
        if (ca == EOF) break;
    }
    if (fa) std::fclose(fa);
    if (fb) std::fclose(fb);
    return same;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The inner stages on the first 2^extent bytes of one file.
void stages(const std::string& path, unsigned extent) {
    std::vector<std::uint8_t> block(std::size_t{1} << extent);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    // A file shorter than 2^extent gives a smaller block, and the speeds are worked out from the
    // real length.
    block.resize(std::fread(block.data(), 1, block.size(), f));
    std::fclose(f);
    const auto n = static_cast<std::uint32_t>(block.size());
    std::vector<std::uint8_t> last(n);
    std::vector<std::int32_t> sa;
    std::vector<std::uint32_t> links;

    auto t = std::chrono::steady_clock::now();
    // Fills `last` and returns the index that unsort_rotations() needs further down, so the stages
    // must run in this order, each on the result of the one before.
    const std::uint32_t index = algorithm::pelamir::sort_rotations(block.data(), n, last.data(), sa);
    const double sort = seconds_since(t);
    t = std::chrono::steady_clock::now();
    // The move-to-front step works in place, so it gets a copy; the copying is part of the time
    // measured for it.
    std::vector<std::uint8_t> values = last;
    algorithm::pelamir::move_to_front_encode(values.data(), n);
    const double mtf = seconds_since(t);
    t = std::chrono::steady_clock::now();
    // Turns `values` back into the sorted column in place, which is the input that the unsort
    // stage expects.
    algorithm::pelamir::move_to_front_decode(values.data(), n);
    const double unmtf = seconds_since(t);
    // Drops the output, so that the unsort time holds no cost of storing it.
    struct null_output : stream::output {
        using stream::output::write;
        void write(const void*, std::uint32_t count) override { at += count; }
        void put(std::uint8_t) override { ++at; }
        std::uint64_t position() override { return at; }
        std::uint64_t at = 0;
    } sink;
    t = std::chrono::steady_clock::now();
    algorithm::pelamir::unsort_rotations(values, n, index, links, sink);
    const double unsort = seconds_since(t);
    // A block of 1,048,576 bytes in 0.05 s gives about 21.0.
    auto rate = [n](double s) { return s > 0 ? n / 1e6 / s : 0.0; };
    // In a path without a slash find_last_of() returns npos, and npos + 1 wraps to 0, which keeps
    // the whole name.
    std::printf("%-10s  sort %7.1f  mtf %7.1f  unmtf %7.1f  unsort %7.1f   (MB/s, one %u-byte block)\n",
                path.substr(path.find_last_of('/') + 1).c_str(), rate(sort), rate(mtf), rate(unmtf),
                rate(unsort), n);
}

// Returns an empty buffer for a file that cannot be opened, so threads_table() works on whichever
// corpus files it finds.
std::vector<std::uint8_t> read_file(const std::string& path) {
    std::vector<std::uint8_t> data;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    std::uint8_t piece[65536];
    while (const std::size_t r = std::fread(piece, 1, sizeof piece, f)) data.insert(data.end(), piece, piece + r);
    std::fclose(f);
    return data;
}

// Keeps a CRC-32 of what it is given, as an extraction does.
struct checked_output : stream::output {
    using stream::output::write;
    void write(const void* buffer, std::uint32_t count) override {
        crc.update(buffer, count);
        at += count;
    }
    // Goes through write(), so that single bytes enter both the digest and the count.
    void put(std::uint8_t b) override { write(&b, 1); }
    std::uint64_t position() override { return at; }
    algorithm::crc32 crc;
    std::uint64_t at = 0;
};

// The corpus as one buffer, 4 MiB blocks, in this process by the wall clock.
int threads_table(const std::string& dir, const char* const* files, std::size_t count) {
    std::vector<std::uint8_t> corpus;
    for (std::size_t k = 0; k < count; ++k) {
        const std::vector<std::uint8_t> f = read_file(dir + "/" + files[k]);
        corpus.insert(corpus.end(), f.begin(), f.end());
    }
    // None of the files gave any data; the 1 makes the program's exit code non-zero.
    if (corpus.empty()) return 1;
    // hardware_concurrency() may return 0 when the number is unknown.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const double mb = static_cast<double>(corpus.size()) / 1e6;
    std::printf("\nwhole corpus, %.1f MB in one buffer, 4 MiB blocks (extent 22), wall-clock MB/s, best of %d; %u cores\n",
                mb, rounds, cores);
    std::printf("%8s %10s %10s %12s\n", "threads", "comp", "decomp", "size");
    // One thread must come first, because its output becomes the reference for the others. 2 and 4
    // are run even on fewer cores; a machine with 16 adds a row for 16, one with 4 adds none.
    std::vector<unsigned> counts = {1, 2, 4};
    if (cores > 4) counts.push_back(cores);
    std::vector<std::uint8_t> reference;
    int status = 0;
    algorithm::crc32 expected;
    // Neither this digest nor the sink's has final() called on it, so the comparison below reads
    // both in the same state.
    expected.update(corpus.data(), static_cast<std::uint32_t>(corpus.size()));
    for (const unsigned threads : counts) {
        // Larger than any real time, so the first round replaces it.
        double comp = 1e30, decomp = 1e30;
        std::vector<std::uint8_t> packed;
        for (int round = 0; round < rounds; ++round) {
            // clear() keeps the capacity, so later rounds need not grow the buffer again.
            packed.clear();
            auto t = std::chrono::steady_clock::now();
            {
                // The inner scope destroys the compressor and its target before the clock is read,
                // so their teardown is part of the compression time.
                stream::vector_output target(packed);
                algorithm::pelamir::compressor coder(&target, 22, threads);
                // Pieces of 1 MiB, a quarter of a block, so the compressor has to gather each
                // block from several writes.
                for (std::size_t at = 0; at < corpus.size(); at += 1 << 20) {
                    coder.write(corpus.data() + at, static_cast<std::uint32_t>(std::min<std::size_t>(1 << 20, corpus.size() - at)));
                }
                coder.finish();
            }
            comp = std::min(comp, seconds_since(t));
            t = std::chrono::steady_clock::now();
            stream::array_input source(packed.data(), static_cast<std::uint32_t>(packed.size()));
            algorithm::pelamir::decompressor decoder(&source, threads);
            checked_output sink;
            // The CRC-32 is computed while decoding, so its cost is part of the decompression
            // figure; the CRC line under the table shows how large that cost can be.
            copy(decoder, sink);
            decomp = std::min(decomp, seconds_since(t));
            // The length is compared as well as the digest. A mismatch sets the status, but the
            // remaining rounds and thread counts still run.
            if (sink.at != corpus.size() || sink.crc.crc() != expected.crc()) {
                std::printf("%8u ROUND TRIP MISMATCH\n", threads);
                status = 1;
            }
        }
        // Taken from the one-thread row. Later rows must match it byte for byte: the number of
        // threads may change the speed but not the output.
        if (reference.empty()) reference = packed;
        if (packed != reference) {
            std::printf("%8u COMPRESSED BYTES DIFFER FROM ONE THREAD'S\n", threads);
            status = 1;
        }
        std::printf("%8u %10.1f %10.1f %12zu\n", threads, mb / comp, mb / decomp, packed.size());
    }
    // The CRC-32 by itself over the same buffer, best of five, as a yardstick for the
    // decompression column.
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        const auto t = std::chrono::steady_clock::now();
        algorithm::crc32 crc;
        crc.update(corpus.data(), static_cast<std::uint32_t>(corpus.size()));
        crc.final();
        best = std::min(best, seconds_since(t));
    }
    std::printf("CRC-32 %.1f MB/s\n", mb / best);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR [EXTENT [threads]]\n", argv[0]);
        return 2;
    }
#if !defined(__OPTIMIZE__) || !defined(NDEBUG)
    std::printf("warning: not an optimised release build; the figures mean little\n");
#endif
    const std::string dir = argv[1];
    const unsigned extent = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 20;
    const char* files[] = {"source.txt", "docs.txt", "x86.bin", "tree.tar"};
    // Leaves before the scratch folder is made, so there is nothing to clean up. EXTENT has to be
    // given to reach this argument, but the table has its own fixed extent of 22.
    if (argc > 3 && std::strcmp(argv[3], "threads") == 0) return threads_table(dir, files, 4);
    char scratch_template[] = "/tmp/bench_pelamir.XXXXXX";
    // mkdtemp() writes the final name over the X's, so the template must be a writable array, and
    // the result points into it.
    const char* scratch_dir = mkdtemp(scratch_template);
    if (!scratch_dir) return 2;
    const std::string scratch = scratch_dir;

    std::printf("extent %u (%u-byte blocks) against bzip2 -9 (900 KB blocks); CPU MB/s of uncompressed data\n\n",
                extent, 1u << extent);
    std::printf("%-10s %10s | %10s %10s | %8s %8s | %8s %8s | %9s %9s | %9s %9s\n", "file", "bytes", "size",
                "bz2 size", "comp", "bz2 -9", "decomp", "bz2 -d", "comp MB", "bz2 MB", "dec MB", "bz2 MB");
    // Collects failures: a missing or mismatching file sets it to 1 and the other files are still
    // measured.
    int status = 0;
    for (const char* name : files) {
        const std::string in = dir + "/" + name;
        const long bytes = file_size(in);
        if (bytes < 0) {
            std::printf("%-10s missing\n", name);
            status = 1;
            continue;
        }
        // The same four names serve each corpus file in turn.
        const std::string packed = scratch + "/packed", unpacked = scratch + "/unpacked";
        const std::string bz = scratch + "/packed.bz2", bzout = scratch + "/unpacked.bz2";

        // The machine is shared: each figure is the best of a few runs, ours
        // and the reference taking turns.
        measure comp, decomp, bzcomp, bzdecomp;
        for (int round = 0; round < rounds; ++round) {
            // Within a round the order matters: each decompressor reads the file that its
            // compressor has just written.
            keep_best(comp, in_child([&] {
                file_input source(in);
                file_output target(packed);
                algorithm::pelamir::compressor coder(&target, extent);
                copy(source, coder);
                // Must come before the closing brace, while the target file is still open, so that
                // the end of the compressed data reaches it.
                coder.finish();
            }));
            keep_best(bzcomp, run_program({"bzip2", "-9", "-c"}, in, bz));
            keep_best(decomp, in_child([&] {
                file_input source(packed);
                file_output target(unpacked);
                algorithm::pelamir::decompressor decoder(&source);
                copy(decoder, target);
            }));
            keep_best(bzdecomp, run_program({"bzip2", "-d", "-c"}, bz, bzout));
        }
        // Compares what the last round left on disk; this check covers our codec, not bzip2's
        // output.
        if (!same_file(in, unpacked)) {
            std::printf("%-10s ROUND TRIP MISMATCH\n", name);
            status = 1;
        }
        std::printf("%-10s %10ld | %10ld %10ld | %8s %8s | %8s %8s | %9.1f %9.1f | %9.1f %9.1f\n", name, bytes,
                    file_size(packed), file_size(bz), mbps(bytes, comp).c_str(), mbps(bytes, bzcomp).c_str(),
                    mbps(bytes, decomp).c_str(), mbps(bytes, bzdecomp).c_str(), comp.peak_mb, bzcomp.peak_mb,
                    decomp.peak_mb, bzdecomp.peak_mb);
        // Keeps one file's results from being taken for the next one's, and leaves the folder
        // empty, which rmdir() below requires.
        for (const std::string& p : {packed, unpacked, bz, bzout}) std::remove(p.c_str());
    }
    std::printf("\ninner stages\n");
    // Runs after all the child measurements. A forked child starts with this process's resident
    // pages, so large buffers held here earlier could have raised the children's peak figures.
    for (const char* name : files) stages(dir + "/" + name, extent);
    rmdir(scratch.c_str());
    // Comes last for the same reason, as it holds the whole corpus in memory; its failure adds to
    // the exit code without hiding an earlier one.
    if (threads_table(dir, files, 4) != 0) status = 1;
    return status;
}
