/*
 * Gives each test a folder of its own and reads and writes whole files in binary mode, so line
 * ends stay as they are on every system.
 */
#include "temp_dir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace velmora::test {

temp_dir::temp_dir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        std::ostringstream name;
        name << "velmora-test-" << rd() << "-" << counter++;
        path_ = base / name.str();
        std::error_code ec;
        // False for a folder that already exists, so a name in use leads to another try, not to a
        // shared folder.
        if (std::filesystem::create_directory(path_, ec)) break;
    }
}

temp_dir::~temp_dir() {
    // The error_code overloads report failures here instead of throwing out of the destructor.
    std::error_code ec;
    // Extracted files may be read-only; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // A folder gets its permissions before increment descends into it.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace velmora::test
