// Writes the seeds of one fuzz target into a folder, one file each, for a
// fuzzing run to start from:  fuzz_seeds TARGET FOLDER
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "seeds.h"
#include "un/exception.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TARGET FOLDER\n", argv[0]);
        return 2;
    }
    std::filesystem::create_directories(argv[2]);
    std::vector<std::string> made;
    try {
        made = velmora::fuzz::seeds(argv[1]);
    } catch (const un::exception& e) {
        std::fprintf(stderr, "%s: cannot make the seeds: %s: %s\n", argv[1], e.where().c_str(), e.what().c_str());
        return 1;
    }
    int n = 0;
    for (const std::string& s : made) {
        char name[32];
        std::snprintf(name, sizeof name, "seed-%03d", n++);
        velmora::fuzz::write_file(std::filesystem::path(argv[2]) / name, s);
    }
    std::printf("%s: %d seeds\n", argv[1], n);
    return 0;
}
