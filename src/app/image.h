// Where the archive appended to an executable begins.
//
// The stub is an ordinary executable with an archive appended to its file;
// the archive begins where the executable's own image ends. That end is taken
// from the image's headers alone, so anything appended after the archive (a
// code-signing certificate, say) does not move it.
#pragma once

#include <cstdint>
#include <filesystem>

namespace velmora::self {

class image {
public:
    explicit image(std::filesystem::path path) : path_(std::move(path)) {}

    // The file offset of the first byte after the image.
    //
    // PE (Windows): the first section's raw-data offset plus the raw sizes of
    // all sections, the section table being found through the optional
    // header's own size field. ELF: the larger of the section header table's
    // end and every program header's file offset plus file size.
    //
    // 0 when the file cannot be read or its headers lie outside it; the
    // archive reader then fails on the executable's own first bytes.
    std::uint64_t archive_offset() const;

private:
    std::filesystem::path path_;
};

}  // namespace velmora::self
