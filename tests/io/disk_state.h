// What the system reports about an entry, read with the platform's own
// calls so that the tests do not check the layer against itself.
#pragma once

#include <cstdint>
#include <filesystem>

namespace velmora::test {

struct disk_state {
    std::uint64_t modified = 0;  // 100-ns units since 1601
    std::uint32_t bits = 0;      // Windows attributes, or the POSIX mode
};

disk_state read_disk_state(const std::filesystem::path& p);
// Marks an entry read-only the platform's way.
void make_read_only(const std::filesystem::path& p);

}  // namespace velmora::test
