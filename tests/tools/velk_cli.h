// The velk tool driven as a user drives it: its real executable, in a
// temporary folder, with exit codes, messages and the files it leaves.
// The fixture and helpers that every command's tests share.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace velmora::test {

// Zeros that take a few seconds to decode: the sanitizers' builds are
// about thirty times slower, and their runs get less.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t long_decode_bytes = 16u << 20;
#else
constexpr std::size_t long_decode_bytes = 192u << 20;
#endif

#ifdef _WIN32
constexpr bool windows = true;
#else
constexpr bool windows = false;
#endif

// A path as the shell of this system takes it (Wine maps / to drive Z:).
std::string native(std::string p);

// A relative path as velk's messages show it: with the system's separator.
inline std::string shown(std::string p) {
    if (windows)
        for (char& c : p)
            if (c == '/') c = '\\';
    return p;
}

std::string velk_path();

// One word of a shell's command line, quoted for that shell.
std::string quoted(const std::string& word);

struct result {
    int code;
    std::string out;
    std::string err;
};

// Runs `program words...` in `cwd`, with `input` as standard input and, on
// POSIX, `environment` ("TZ=...") before it. Standard output and error go
// to files beside `cwd`, never a terminal.
result run(const std::filesystem::path& cwd, const std::string& program, const std::vector<std::string>& words,
           const std::string& input = {}, const std::string& environment = {});

using clock_type = std::filesystem::file_time_type::clock;
extern const std::filesystem::file_time_type year_2001;

// What an archive keeps of every entry below `root`: contents (or "/" for
// folders), time and, on POSIX, the permission bits.
std::map<std::string, std::string> archived_state(const std::filesystem::path& root);

// A small tree in work/src: nested and empty folders, an empty file, a
// file beside its resource fork, an executable, a compressible file; every
// entry's time a minute apart from 2001 on.
class velk_cli : public ::testing::Test {
protected:
    velk_cli();

    std::filesystem::path work() const { return dir / "work"; }
    result velk(const std::vector<std::string>& words, const std::string& input = {}) {
        return run(work(), velk_path(), words, input);
    }
    std::filesystem::path at(const std::string& name) const { return work() / name; }

    temp_dir dir;
};

}  // namespace velmora::test
