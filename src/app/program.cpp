#include "app/program.h"

#include <algorithm>

#include "algorithm/pelamir/threads.h"
#include "app/dialogs.h"
#include "app/evacuation.h"
#include "app/extraction.h"
#include "app/host.h"
#include "app/outcome.h"
#include "format/executable/image.h"
#include "io/item.h"
#include "io/machine.h"
#include "io/path.h"

namespace velmora::self {

bool is_quiet(std::string_view tail) noexcept { return tail == "-q"; }

namespace {

void extract_self(bool quiet) {
    const any::string module = host::module_path();
    io::file source(io::path(module, true));
    source.data().open();
    struct closer {
        io::file& f;
        ~closer() { f.data().close(false); }
    } close_source{source};

    extraction run(source, quiet);

    // The current directory unless the user picks another one.
    any::string folder = host::current_directory();
    if (!quiet && !dialogs::destination(folder)) throw evacuation();
    io::directory destination(io::path(folder, true));

    // The archive begins where the executable's own image ends.
    source.data().set_position(format::executable::examine(source.data()).end);
    run.run(destination);
}

}  // namespace

int run_program(bool quiet) {
    // Block-sorted data decodes on a pipeline; it gains little beyond 4 threads.
    algorithm::pelamir::set_default_threads(std::min(io::processors(), 4u));
    outcome o = run_guarded([quiet] { extract_self(quiet); });
    if (o.message) dialogs::error(*o.message);
    return o.code;
}

}  // namespace velmora::self
