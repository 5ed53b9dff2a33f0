// The POSIX stub end to end: real self-extractors run in a fresh folder,
// their prompts answered through a pseudo-terminal. What the tests of the
// self-extractor and of the installer share.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sfx_fixture.h"
#include "support/child_posix.h"
#include "support/temp_dir.h"

namespace velmora::test {

// Zeros that take a few seconds to decode: the sanitizers' builds are
// about thirty times slower, and their runs get less.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t long_decode_bytes = 16u << 20;
#else
constexpr std::size_t long_decode_bytes = 192u << 20;
#endif

// Waits until the output holds `expect` (after what earlier steps matched),
// then types `answer`.
struct exchange {
    std::string expect;
    std::string answer;
};

struct run_result {
    int code = -1;
    std::string output;  // everything the terminal (or standard error) showed
    std::chrono::steady_clock::duration after_signal{};  // from the signal to the end of the run
};

struct run_options {
    std::vector<std::string> arguments;
    std::vector<exchange> script;
    bool terminal = true;       // false: no controlling terminal at all
    bool small_memory = false;  // allocations beyond a few hundred MB fail
    std::uint64_t file_size_limit = 0;  // RLIMIT_FSIZE when not 0
    int signal = 0;                     // sent once `signal_when` holds, after the script
    std::function<bool(const child&)> signal_when = {};
};
run_options with(std::vector<std::string> arguments, std::vector<exchange> script = {});
run_options without_terminal(std::vector<std::string> arguments);
run_options with_small_memory(std::vector<std::string> arguments);

// Runs `program` in `folder`: the script's steps, the signal, then the end,
// all within a minute.
run_result run(const std::filesystem::path& program, const std::filesystem::path& folder, const run_options& options);

// The bundled shape of most cases: two files at the top, one in a folder.
std::vector<sfx_item> small_tree();

class sfx : public ::testing::Test {
protected:
    // The self-extractor lives apart from where it extracts.
    std::filesystem::path program() const { return home / "setup"; }
    std::filesystem::path folder() const { return work.path(); }

    void make(const std::vector<sfx_item>& items, const sfx_settings& settings = {}) {
        make_sfx(program(), items, settings);
    }
    run_result start(run_options options) { return run(program(), folder(), options); }

    bool extracted(const std::string& name) const { return std::filesystem::exists(folder() / name); }

    temp_dir home;
    temp_dir work;
};

}  // namespace velmora::test
