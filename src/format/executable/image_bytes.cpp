// The headers of an executable whose first bytes are in memory (read from
// a pipe), in an object of its own: a program that examines only files
// links none of it.
#include <cstring>

#include "format/executable/detail/header_reader.h"
#include "format/executable/image.h"

namespace format::executable {
namespace {

// The headers read from the first bytes of a file.
struct memory_bytes {
    std::string_view bytes;
    std::size_t load(std::uint64_t offset, unsigned char* window, std::size_t capacity) const {
        if (offset >= bytes.size()) return 0;
        const std::size_t size = std::min<std::size_t>(capacity, bytes.size() - static_cast<std::size_t>(offset));
        std::memcpy(window, bytes.data() + offset, size);
        return size;
    }
};

}  // namespace

image examine(std::string_view first_bytes) { return detail::examine_headers(memory_bytes{first_bytes}); }

}  // namespace format::executable
