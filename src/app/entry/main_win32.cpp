// The self-extractor's entry on Windows: a windowed program.
#include <windows.h>

#include <string>

#include "app/command_line.h"
#include "app/host.h"
#include "app/program.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    velmora::self::host::harden();
    // The wide command line: a --target in any script arrives whole.
    const auto* whole = reinterpret_cast<const char16_t*>(GetCommandLineW());
    const std::u16string_view tail = velmora::self::windows_tail(whole ? whole : u"");
    return velmora::self::run_program(
        velmora::self::parse_command_line(velmora::self::split_windows_tail(tail), true));
}
