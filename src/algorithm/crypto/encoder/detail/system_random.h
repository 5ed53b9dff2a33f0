// The token that makes std::random_device read the system's own random
// source, never a seeded generator: one per system
// (system_random_posix.cpp, system_random_win32.cpp).
#pragma once

namespace algorithm::crypto::detail {

const char* system_random_token() noexcept;

}  // namespace algorithm::crypto::detail
