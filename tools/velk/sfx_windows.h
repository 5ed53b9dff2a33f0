// What velk sfx changes in the Windows stub it copies: the icon
// (--icon), the version block's texts and numbers (--version-info) and
// the execution level its manifest asks for (--admin).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "arguments.h"

namespace velk {

struct windows_stub_settings {
    std::string icon;  // the icon file, or empty
    std::vector<std::pair<std::u16string, std::u16string>> version;  // canonical key, value
    bool admin = false;
    bool empty() const { return icon.empty() && version.empty() && !admin; }
};

// The version block keys --version-info takes, in their canonical spelling.
extern const char* const version_keys[];

// Reads and checks the options (usage_error when they are wrong or come
// without a Windows self-extractor).
windows_stub_settings read_windows_stub_settings(const arguments& args, bool windows_sfx);

// The stub with the settings applied; the icon file is read here. Says
// that a signature is removed. Raises tool_error naming the icon file or
// the stub when either cannot be used.
std::vector<std::uint8_t> edited_windows_stub(std::span<const std::uint8_t> stub, const windows_stub_settings& s);

// Everything velk sfx does to a stub before the archive follows it: the
// settings read and applied (a signed Windows stub loses its signature
// even without them), and a warning when a Windows self-extractor's name
// lacks ".exe". Empty when the stub is copied as it is.
std::vector<std::uint8_t> prepare_stub(const arguments& args, bool sfx, std::span<const std::uint8_t> stub);

}  // namespace velk
