// The threads of this process, as the tasks /proc lists for it.
#pragma once

#include <cstddef>
#include <filesystem>

namespace velmora::test {

inline std::size_t running_threads() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

}  // namespace velmora::test
