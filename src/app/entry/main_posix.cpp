// The self-extractor's entry on POSIX systems.
#include <signal.h>

#include <string>

#include "app/host.h"
#include "app/program.h"

int main(int argc, char** argv) {
    velmora::self::host::harden();
    // Past a file size limit a write fails, and is reported naming the
    // file, instead of ending the process with the file half-written.
    ::signal(SIGXFSZ, SIG_IGN);
    // The command-line tail as a windowed program would see it.
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    return velmora::self::run_program(velmora::self::is_quiet(tail));
}
