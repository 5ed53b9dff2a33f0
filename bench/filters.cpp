// What the x86 branch filter gains on real executables, and how fast the
// filters run.
//
// Usage: bench_filters [FILE...]   (default /usr/bin/cmake, the corpus's x86.bin)
//
// For each file: the compressed size with method 0 (order 8, memory 2^24)
// and method 1 (1 MiB blocks), each without and with the x86 filter in front
// (as the writer stacks them: converter output, then the compressor), and the
// filters' own speed over the file in memory, encoding and decoding, with a
// check that decoding restores the file.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "algorithm/converter_input.h"
#include "algorithm/converter_output.h"
#include "algorithm/kolvane/compressor.h"
#include "algorithm/pelamir/compressor.h"
#include "algorithm/ppc_converter.h"
#include "algorithm/x86_converter.h"
#include "stream/input.h"
#include "stream/output.h"
#include "un/exception.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// Drops the bytes and keeps their count, so a compressed size can be taken without storing the
// output; compressed_size() reads the result through position().
class counting_output : public stream::output {
public:
    using stream::output::write;
    void write(const void*, std::uint32_t count) override { count_ += count; }
    void put(std::uint8_t) override { ++count_; }
    std::uint64_t position() override { return count_; }

private:
    std::uint64_t count_ = 0;
};

// Reads from a vector it refers to but does not own: the vector must outlive this object and keep
// its size while it is being read.
class memory_input : public stream::input {
public:
    explicit memory_input(const bytes& data) : data_(data) {}

protected:
    std::uint32_t do_read(void* buffer, std::uint32_t count) override {
        // The minimum is taken as size_t and is at most count, so the cast cannot cut it. At the
        // end it is 0, which stops the caller's read loop.
        auto n = static_cast<std::uint32_t>(std::min<std::size_t>(count, data_.size() - at_));
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(at_), n, static_cast<std::uint8_t*>(buffer));
        at_ += n;
        return n;
    }
    // Bytes come back as 0 to 255, so -1 is free to mean the end.
    std::int32_t do_get() override { return at_ < data_.size() ? data_[at_++] : -1; }
    std::uint64_t do_position() override { return at_; }

private:
    const bytes& data_;
    std::size_t at_ = 0;
};

// Wall-clock time of one call, including the destruction of whatever the callable creates inside
// itself.
double seconds(const std::function<void()>& run) {
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes `data` in 64 KiB pieces through `front` (the filter, or the
// compressor itself), then finishes the chain.
void pump(const bytes& data, stream::output& front) {
    // 150,000 bytes go out as 65,536, 65,536 and 18,928.
    for (std::size_t at = 0; at < data.size(); at += 65536)
        front.write(data.data() + at, static_cast<std::uint32_t>(std::min<std::size_t>(65536, data.size() - at)));
}

using make_compressor = std::function<std::unique_ptr<stream::output>(stream::output*)>;

std::uint64_t compressed_size(const bytes& data, const make_compressor& make, bool filtered) {
    // Declared before the packer, which holds a pointer to it, so that it is destroyed after the
    // packer.
    counting_output sink;
    std::unique_ptr<stream::output> packer = make(&sink);
    if (filtered) {
        algorithm::converter_output filter(packer.get(), std::make_unique<algorithm::x86_converter>(true));
        pump(data, filter);
        // The filter is finished before the packer, so that bytes it may still hold reach the
        // compressor while that still accepts input.
        filter.finish();
    } else {
        pump(data, *packer);
    }
    packer->finish();
    return sink.position();
}

void bench_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. A file that did
    // not open yields an empty vector, so the next test covers both cases.
    bytes data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (data.empty()) {
        std::printf("%s: cannot read or empty\n", path.c_str());
        return;
    }
    const double mb = static_cast<double>(data.size()) / 1e6;
    std::printf("%s: %zu bytes\n", path.c_str(), data.size());

    // The conversion works in place, so it gets a copy, made outside the timed part; `data` stays
    // untouched for the comparisons below.
    bytes encoded = data;
    double enc = seconds([&] {
        algorithm::x86_converter x86(true);
        x86.convert(encoded.data(), static_cast<std::uint32_t>(encoded.size()));
    });
    bytes decoded;
    // Unlike the encoder's single call on the buffer, this goes through converter_input in 64 KiB
    // reads, so the two speeds do not measure the same path.
    double dec = seconds([&] {
        memory_input source(encoded);
        algorithm::converter_input in(&source, std::make_unique<algorithm::x86_converter>());
        decoded.resize(data.size() + 1);
        std::size_t got = 0;
        while (std::uint32_t r = in.read(decoded.data() + got, 65536)) got += r;
        // Cut to what was really read, so that the comparison with `data` also catches a wrong
        // length.
        decoded.resize(got);
    });
    std::size_t changed = 0;
    // Each comparison adds 0 or 1; the buffers are equally long because the encoding was done in
    // place.
    for (std::size_t k = 0; k < data.size(); ++k) changed += data[k] != encoded[k];
    std::printf("  x86 filter: encode %.0f MB/s (core), decode %.0f MB/s (stream), %zu bytes changed, round trip %s\n",
                mb / enc, mb / dec, changed, decoded == data ? "exact" : "MISMATCH");
    // The PowerPC filter is only timed, on the same bytes whatever the file holds; its output is
    // not checked.
    bytes ppc_data = data;
    double ppc = seconds([&] {
        algorithm::ppc_converter conv;
        conv.convert(ppc_data.data(), static_cast<std::uint32_t>(ppc_data.size()));
    });
    std::printf("  ppc filter: decode %.0f MB/s (core)\n", mb / ppc);

    // Factories rather than compressors, because each measurement needs a fresh one bound to its
    // own sink.
    struct {
        const char* name;
        make_compressor make;
    } methods[] = {
        {"method 0 (order 8, 2^24)",
         [](stream::output* t) { return std::make_unique<algorithm::kolvane::compressor>(t, 8, 24); }},
        {"method 1 (2^20 blocks)   ",
         [](stream::output* t) { return std::make_unique<algorithm::pelamir::compressor>(t, 20); }},
    };
    for (const auto& m : methods) {
        std::uint64_t plain = compressed_size(data, m.make, false);
        std::uint64_t filtered = compressed_size(data, m.make, true);
        // 1,000,000 bytes plain and 950,000 filtered give 5.00; the figure is negative where the
        // filter makes the result larger.
        double gain = 100.0 * (static_cast<double>(plain) - static_cast<double>(filtered)) / static_cast<double>(plain);
        std::printf("  %s: %llu bytes plain, %llu with x86 filter: %.2f%% smaller\n", m.name,
                    static_cast<unsigned long long>(plain), static_cast<unsigned long long>(filtered), gain);
    }
}

}  // namespace

int main(int argc, char** argv) {
#ifndef NDEBUG
    std::printf("warning: assertions are on; timings are not representative\n");
#endif
#ifndef __OPTIMIZE__
    std::printf("warning: built without optimisation; timings are not representative\n");
#endif
    std::vector<std::string> files(argv + 1, argv + argc);
    if (files.empty()) files.push_back("/usr/bin/cmake");
    try {
        // An unreadable file is reported by bench_file() and the loop goes on, while an
        // un::exception ends the whole run with exit code 2.
        for (const auto& f : files) bench_file(f);
    } catch (const un::exception& e) {
        std::fprintf(stderr, "%s exception: %s.\n", e.where().c_str(), e.what().c_str());
        return 2;
    }
    return 0;
}
