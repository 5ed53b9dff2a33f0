// Helpers shared by the file system tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "io/exception.h"
#include "io/path.h"
#include "io/platform_internal.h"

namespace io {
inline void PrintTo(const path& p, std::ostream* os) {
    any::string text = p.text();
    *os << '"' << text.narrow() << '"';
}
}  // namespace io

namespace velmora::test {

inline io::path to_io(const std::filesystem::path& p) { return io::path(any::string(p.u16string())); }

inline std::string narrow(const io::path& p) {
    any::string text = p.text();
    return text.narrow();
}

// A path as messages name it.
inline std::string shown(const io::path& p) { return any::message_text(p.text()); }

// System error numbers of the failures that the tests provoke.
#ifdef _WIN32
inline constexpr std::uint32_t file_not_found = 2;
inline constexpr std::uint32_t path_not_found = 3;
inline constexpr std::uint32_t folder_not_file = 5;  // access denied
inline constexpr std::uint32_t sharing_violation = 32;
inline constexpr std::uint32_t file_exists = 80;
#else
inline constexpr std::uint32_t file_not_found = 2;
inline constexpr std::uint32_t path_not_found = 2;
inline constexpr std::uint32_t file_exists = 17;
inline constexpr std::uint32_t folder_not_file = 21;  // is a directory
#endif

// Runs `action` and checks that it raises io::exception with exactly this
// where, what and code.
template <class Action>
void expect_io_error(Action action, const std::string& where, const std::string& what, std::uint32_t code) {
    try {
        action();
        ADD_FAILURE() << "no exception; expected: " << what;
    } catch (const io::exception& e) {
        EXPECT_EQ(e.where(), where);
        EXPECT_EQ(e.what(), what);
        EXPECT_EQ(e.code(), code);
    }
}

// The text that a failed system call composes for `p`, with the system's
// own message for the number (its trailing line break and full stop go).
inline std::string system_what(const std::string& what, const io::path& p, std::uint32_t code) {
    std::string text = io::platform::error_text(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    return what + " \"" + shown(p) + "\"; " + std::to_string(code) + " " + text;
}

}  // namespace velmora::test
