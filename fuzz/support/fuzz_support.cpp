/*
 * Turns raw input bytes into bounded numbers and runs, and handles the files a target leaves on
 * disk. The scratch folder is a function-local static, made on the first call and deleted by its
 * destructor at normal exit. A failed check goes through fail(), whose abort() skips that
 * destructor, so the folder stays behind after a fault.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include <unistd.h>

namespace velmora::fuzz {

namespace fs = std::filesystem;

std::uint32_t choices::below(std::uint32_t limit) {
    std::uint32_t value = 0;
    // Takes no byte for a limit of 0 or 1, one up to 256, two up to 65536. With limit 300 the
    // bytes 01 90 make 400, and 400 % 300 gives 100. The 64-bit span can reach 2^32; in 32 bits it
    // would wrap to 0 and the loop would not end.
    for (std::uint64_t span = 1; span < limit; span <<= 8) value = (value << 8) | byte();
    return limit == 0 ? 0 : value % limit;
}

std::string_view choices::bytes(std::size_t count) {
    if (count > size_ - pos_) count = size_ - pos_;
    std::string_view taken(reinterpret_cast<const char*>(data_) + pos_, count);
    pos_ += count;
    return taken;
}

namespace {

fs::path temporary_base() {
    if (const char* t = std::getenv("TMPDIR"); t != nullptr && *t != '\0') return t;
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec)) return "/dev/shm";
    return fs::temp_directory_path();
}

struct scratch {
    fs::path path;
    scratch() {
        path = temporary_base() / ("velmora-fuzz-" + std::to_string(::getpid()));
        // An aborted process with the same id may have left its folder.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace

const fs::path& scratch_folder() {
    static scratch folder;
    return folder.path;
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string name = e.path().lexically_relative(root).generic_string();
        // Tested first because is_directory() follows links and would take a link to a folder for
        // a folder.
        if (e.is_symlink()) fail("a symbolic link was made: " + name);
        if (e.is_directory()) {
            found[name] = "/";
        } else if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            found[name].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else {
            fail("something other than a folder or a file was made: " + name);
        }
    }
    return found;
}

void write_file(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write the scratch file " + p.string());
}

void fail(std::string_view what) {
    std::fprintf(stderr, "fuzz target fault: %.*s\n", static_cast<int>(what.size()), what.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace velmora::fuzz
