// The self-extractor's entry on POSIX systems.
#include <signal.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/host.h"
#include "app/program.h"

int main(int argc, char** argv) {
    velmora::self::host::harden();
    // Past a file size limit a write fails, and is reported naming the
    // file, instead of ending the process with the file half-written.
    ::signal(SIGXFSZ, SIG_IGN);
    std::vector<any::string> words;
    for (int i = 1; i < argc; ++i) words.push_back(any::string::from_narrow(argv[i]));
    return velmora::self::run_program(velmora::self::parse_command_line(words, false));
}
