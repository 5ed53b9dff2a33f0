// The self-extractor stubs built into this velk (see CMakeLists.txt): both
// when the build was given the other system's stub, else only its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velk {

enum class target_system { windows, linux };

// The system this velk runs on (own_system_posix.cpp, own_system_win32.cpp):
// the target when none is given.
target_system own_system() noexcept;

// Empty when that stub is not built in.
std::span<const std::uint8_t> stub(target_system target);
const char* system_name(target_system target);

}  // namespace velk
