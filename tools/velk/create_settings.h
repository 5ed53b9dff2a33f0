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

struct settings {
    format::velk::codec_list block;
    format::velk::codec_list catalog;
    format::velk::codec_list head;
    std::string filter = "auto";
    bool solid = true;
    std::uint32_t chunk_size = format::velk::default_chunk_size;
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
