/*
 * Lets the shared header examination run on an open fork by serving its loads with a seek and
 * reads.
 */
#include "format/executable/image.h"

#include "format/executable/detail/header_reader.h"
#include "io/fork.h"

namespace format::executable {
namespace {

// The headers read from an open fork.
struct fork_bytes {
    io::fork& fork;
    std::size_t load(std::uint64_t offset, unsigned char* window, std::size_t capacity) {
        std::size_t size = 0;
        fork.set_position(offset);
        // One read may give fewer bytes than asked; only 0 ends the loop early, so 40 bytes left
        // for a 64-byte window return 40.
        while (size < capacity) {
            std::uint32_t got = fork.read(window + size, static_cast<std::uint32_t>(capacity - size));
            if (got == 0) break;
            size += got;
        }
        return size;
    }
};

}  // namespace

image examine(io::fork& open_fork) { return detail::examine_headers(fork_bytes{open_fork}); }

}  // namespace format::executable
