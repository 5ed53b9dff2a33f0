// The self-extractor stubs built into this velk (see CMakeLists.txt): both
// when the build was given the other system's stub, else only its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velk {

enum class target_system { windows, linux };

// Empty when that stub is not built in.
std::span<const std::uint8_t> stub(target_system target);
const char* system_name(target_system target);

}  // namespace velk
