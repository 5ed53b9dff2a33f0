// The self-extractor's entry on Windows: a windowed program.
#include <windows.h>

#include "app/host.h"
#include "app/program.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR tail, int) {
    velmora::self::host::harden();
    return velmora::self::run_program(velmora::self::is_quiet(tail ? tail : ""));
}
