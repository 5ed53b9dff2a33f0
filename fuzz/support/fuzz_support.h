// Helpers shared by the fuzz targets: reading decisions out of the fuzzer's
// bytes, a scratch folder per process, and the way a target reports a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace velmora::fuzz {

// The fuzzer's bytes read front to back as small decisions. Past the end
// every decision is 0 and every run is empty, so any input is a complete
// program.
class choices {
public:
    choices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    bool flag() { return (byte() & 1) != 0; }
    // A number from 0 to limit - 1 (limit > 0), from as few bytes as it needs.
    std::uint32_t below(std::uint32_t limit);
    // Up to `count` bytes, fewer at the end.
    std::string_view bytes(std::size_t count);
    std::string_view rest() { return bytes(size_ - pos_); }
    bool empty() const { return pos_ >= size_; }
    std::size_t left() const { return size_ - pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A folder of this process's own, made on first use below $TMPDIR (or
// /dev/shm, or the system's temporary folder) and removed when the process
// ends normally.
const std::filesystem::path& scratch_folder();

// Relative path -> contents ("/" for folders) of everything below root;
// anything that is neither a folder nor a plain file is a fault.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);

void write_file(const std::filesystem::path& p, std::string_view bytes);

// Reports a fault of the code under test and aborts, which the fuzzer
// records as a crash with the input that caused it.
[[noreturn]] void fail(std::string_view what);

}  // namespace velmora::fuzz
