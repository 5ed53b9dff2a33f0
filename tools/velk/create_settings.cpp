#include "create_settings.h"

#include <algorithm>

#include "format/executable/image.h"
#include "threads.h"
#include "tool.h"

namespace velk {

using format::velk::codec;
using format::velk::codec_list;

namespace {

// Returns the exponent, not the size: 4M gives 22. A size such as 3M or 0 matches no power in the
// range and is refused.
std::uint32_t extent_of(std::uint64_t size, std::uint32_t low, std::uint32_t high, const std::string& option) {
    for (std::uint32_t e = low; e <= high; ++e)
        if ((1ull << e) == size) return e;
    throw usage_error{"--" + option + " must be a power of two from " + size_text(1ull << low) + " to " +
                      size_text(1ull << high)};
}

}  // namespace

settings read_settings(const arguments& args) {
    settings s;
    // Block sorting with 4 MiB blocks packed the benchmark corpus smaller and
    // faster than the context model at its defaults (see the README).
    std::string method = args.value("method").value_or("sort");
    std::optional<codec> compressor;
    std::uint64_t per_thread = 1u << 20;  // the memory each thread's work takes
    if (method == "context" || method == "0") {
        std::uint64_t order = args.value("order") ? parse_number(*args.value("order"), "order") : 6;
        if (order < 2 || order > 16) throw usage_error{"--order must be from 2 to 16"};
        std::uint64_t memory = args.value("memory") ? parse_size(*args.value("memory"), "memory") : 64ull << 20;
        compressor = codec::kolvane(extent_of(memory, 16, 30, "memory"), static_cast<std::uint32_t>(order));
        s.solid_size = default_context_solid_size;
        s.threads_per_block = true;
    } else if (method == "sort" || method == "1") {
        std::uint64_t block = args.value("block-size") ? parse_size(*args.value("block-size"), "block-size") : 4ull << 20;
        compressor = codec::pelamir(extent_of(block, 10, 30, "block-size"));
        per_thread = 7 * block;
        s.solid_size = default_sort_solid_size;
        s.threads_per_block = true;
    } else if (method != "store") {
        throw usage_error{"--method must be sort, context or store, not \"" + method + "\""};
    }
    if (method != "context" && method != "0" && (args.has("order") || args.has("memory")))
        throw usage_error{"--order and --memory belong to --method=context"};
    if (method != "sort" && method != "1" && args.has("block-size"))
        throw usage_error{"--block-size belongs to --method=sort"};

    s.filter = args.value("filter").value_or("auto");
    if (s.filter != "auto" && s.filter != "x86" && s.filter != "ppc" && s.filter != "none")
        throw usage_error{"--filter must be auto, x86, ppc or none"};
    if (args.has("solid") && args.has("per-file")) throw usage_error{"--solid and --per-file exclude each other"};
    s.solid = !args.has("per-file");
    if (auto size = args.value("solid-size")) {
        if (!s.solid) throw usage_error{"--solid-size and --per-file exclude each other"};
        s.solid_size = parse_size(*size, "solid-size");
    }
    if (s.threads_per_block) {
        // A block's contents and its coded bytes in memory, beside the
        // model or the sorting's work (a single file's block may reach
        // 32 MiB, a solid one the solid size).
        const std::uint64_t block = std::max<std::uint64_t>(s.solid_size, 32ull << 20);
        const std::uint64_t work = compressor->type == format::velk::compressor::kolvane
                                       ? std::uint64_t{1} << compressor->extent
                                       : per_thread;
        per_thread = work + 2 * block;
    }
    s.threads = creation_threads(args, per_thread);
    if (auto chunk = args.value("chunk-size")) {
        std::uint64_t n = parse_size(*chunk, "chunk-size");
        if (n == 0 || n > (16u << 20)) throw usage_error{"--chunk-size must be from 1 to 16M"};
        s.chunk_size = static_cast<std::uint32_t>(n);
    }

    if (!args.has("no-crc")) {
        s.block.push_back(codec::crc32());
        s.catalog.push_back(codec::crc32());
    }
    if (compressor) {
        s.block.push_back(*compressor);
        s.catalog.push_back(*compressor);
    }
    if (args.has("encrypt-names")) s.head.push_back(codec::rc4(16));
    else if (args.has("encrypt")) s.block.push_back(codec::rc4(16));
    return s;
}

codec_list with_filter(const codec_list& block, std::uint32_t filter) {
    codec_list list = block;
    auto at = list.begin();
    // Places the filter after the digest and before the compressor: digest, sort becomes digest,
    // filter, sort. With --no-crc it comes first, and an empty list, as for store without a
    // digest, ends up holding the filter alone.
    if (at != list.end() && at->role == format::velk::role::digest) ++at;
    list.insert(at, codec::make(format::velk::role::filter, filter));
    return list;
}

std::optional<std::uint32_t> filter_for(const settings& s, const io::path& file) {
    if (s.filter == "x86") return format::velk::filter::x86;
    if (s.filter == "ppc") return format::velk::filter::ppc;
    // Leaves "none" without a filter; the file is examined for "auto" alone.
    if (s.filter != "auto") return std::nullopt;
    using format::executable::kind;
    using format::executable::machine;
    format::executable::image image = format::executable::examine(file);
    bool x86 = image.machine == machine::x86 || image.machine == machine::x86_64;
    bool ppc = image.machine == machine::powerpc || image.machine == machine::powerpc64;
    // Both the machine and the container must fit: an x86 Mach-O or a PowerPC PE file gets no
    // filter.
    if (x86 && (image.kind == kind::pe || image.kind == kind::elf)) return format::velk::filter::x86;
    if (ppc && (image.kind == kind::elf || image.kind == kind::mach_o)) return format::velk::filter::ppc;
    return std::nullopt;
}

}  // namespace velk
