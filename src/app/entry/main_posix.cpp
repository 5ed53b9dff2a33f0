// The self-extractor's entry on POSIX systems.
#include <string>

#include "app/host.h"
#include "app/program.h"

int main(int argc, char** argv) {
    velmora::self::host::harden();
    // The command-line tail as a windowed program would see it.
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    return velmora::self::run_program(velmora::self::is_quiet(tail));
}
