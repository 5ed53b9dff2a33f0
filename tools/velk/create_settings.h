// How velk create packs: the codecs of blocks, catalogs and the head, the
// branch filter, solidity and the stored chunk size, from the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "arguments.h"
#include "format/velk/constants.h"
#include "format/velk/writer/archive_builder.h"
#include "format/velk/writer/writer.h"
#include "io/path.h"

namespace velk {

// The context model's blocks: on the benchmark corpus, as four files and
// as its 3,871 source files, 4 MiB blocks came out 0.5-1% smaller than one
// solid block (the model starts over when its memory fills anyway), and
// give the threads several blocks to share (see the README).
inline constexpr std::uint64_t default_context_solid_size = 4ull << 20;

// Block sorting's blocks: 8 MiB blocks came out smaller than one solid
// block on the benchmark corpus (-0.8%) and on /usr/share/doc (-0.1%; 4
// MiB blocks cost +2.4% there), and blocks decode side by side (README).
inline constexpr std::uint64_t default_sort_solid_size = 8ull << 20;

struct settings {
    format::velk::codec_list block;
    format::velk::codec_list catalog;
    format::velk::codec_list head;
    std::string filter = "auto";
    bool solid = true;
    std::uint32_t chunk_size = format::velk::default_chunk_size;
    // Blocks of a solid group end before this many contents bytes (0: one
    // block per group); their compression runs on `threads` threads.
    std::uint64_t solid_size = 0;
    unsigned threads = 1;
    // Whether the threads code whole blocks (every compressing method; a
    // block larger than 32 MiB has the block-sorting compressor run them
    // over its own inner blocks).
    bool threads_per_block = false;
};

// Raises usage_error for a value or a combination that cannot be obeyed.
settings read_settings(const arguments& args);

// The block codecs with a branch filter applied to the contents first,
// after the digest so that the CRC covers what is extracted.
format::velk::codec_list with_filter(const format::velk::codec_list& block, std::uint32_t filter);

// The branch filter for one file as the settings ask: x86 or PowerPC, or
// under "auto" the one its executable headers call for (x86 for PE and ELF
// x86 images, PowerPC for ELF and Mach-O PowerPC ones); none for others.
std::optional<std::uint32_t> filter_for(const settings& s, const io::path& file);

}  // namespace velk
