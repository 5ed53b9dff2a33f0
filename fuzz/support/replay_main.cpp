// The fuzz target as a plain program: runs the target on its seeds and on
// every file of its kept corpus and regression folders (or of the files and
// folders named on the command line), as the test suite does.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "seeds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

void add_files(const fs::path& p, std::vector<fs::path>& files) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
        for (const auto& e : fs::recursive_directory_iterator(p))
            if (e.is_regular_file()) files.push_back(e.path());
    } else if (fs::exists(p, ec)) {
        files.push_back(p);
    }
}

void run(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> files;
    std::size_t seeds = 0;
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) add_files(argv[i], files);
    } else {
        for (const std::string& s : velmora::fuzz::seeds(VELMORA_FUZZ_NAME)) {
            run(s);
            ++seeds;
        }
        add_files(VELMORA_FUZZ_CORPUS, files);
        add_files(VELMORA_FUZZ_REGRESSIONS, files);
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        run(input);
    }
    std::printf("%s: replayed %zu seeds and %zu files\n", VELMORA_FUZZ_NAME, seeds, files.size());
    return 0;
}
