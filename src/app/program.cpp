#include "app/program.h"

#include <algorithm>
#include <optional>

#include "algorithm/pelamir/threads.h"
#include "any/visible.h"
#include "app/dialogs.h"
#include "app/evacuation.h"
#include "app/extraction.h"
#include "app/host.h"
#include "app/installer.h"
#include "app/outcome.h"
#include "format/executable/image.h"
#include "format/velk/archive.h"
#include "format/velk/settings.h"
#include "io/file_system.h"
#include "io/item.h"
#include "io/machine.h"
#include "io/path.h"
#include "un/thread.h"

namespace velmora::self {

bool is_quiet(std::string_view tail) noexcept { return tail == "-q"; }

namespace {

// The private temporary folder of a run, removed however the run ends;
// `stays` says what could not be removed.
struct temporary_folder {
    std::string& stays;
    any::string path = installer::make_private_folder();
    ~temporary_folder() { stays = installer::remove_folder(path); }
};

// Block-sorted data decodes on a pipeline; it gains little beyond 4
// threads, and fewer run where the memory would not hold their blocks.
format::velk::decoding_options decoding() {
    return {std::min(un::processors(), 4u),
            [] { return algorithm::pelamir::memory_limits{io::physical_memory(), io::address_space_left()}; }};
}

// Returns the exit code of the installer's command, 0 when there is none.
int extract_self(bool quiet, std::string& stays) {
    const any::string module = host::module_path();
    io::file source(io::path::from_system(module, true));
    source.data().open();
    struct closer {
        io::file& f;
        ~closer() { f.data().close(false); }
    } close_source{source};

    extraction run(source, quiet, decoding());

    // The archive begins where the executable's own image ends.
    source.data().set_position(format::executable::examine(source.data()).end);
    // The opening reads the settings, so that bad ones stop the run before
    // any file is written; an archive-wide cipher asks for the passphrase
    // here. The extraction walks on from there.
    run.open_checked();
    const format::velk::installer_settings settings =
        run.reader().settings().value_or(format::velk::installer_settings{});
    dialogs::set_caption(settings.title);
    if (!quiet && !settings.message.empty() && !dialogs::message(settings.message)) throw evacuation();

    std::optional<temporary_folder> temporary;
    any::string folder;
    if (settings.temporary) {
        folder = temporary.emplace(stays).path;
    } else {
        // The current directory unless the settings or the user pick another one.
        folder = settings.destination.empty() ? host::current_directory() : installer::expand(settings.destination);
        if (!quiet && !dialogs::destination(folder)) throw evacuation();
        // A destination that does not exist yet is made, the whole chain.
        io::create_directories(io::path::from_system(folder, true));
    }
    io::directory destination(io::path::from_system(folder, true));
    run.tell_ending(settings.run.empty());
    run.run(destination);
    return settings.run.empty() ? 0 : installer::run_command(settings.run, folder);
}

}  // namespace

int run_program(bool quiet) {
    int command_code = 0;
    std::string stays;
    outcome o = run_guarded([quiet, &command_code, &stays] { command_code = extract_self(quiet, stays); });
    if (!stays.empty()) stays = any::visible(stays);
    if (o.message) {
        dialogs::error(stays.empty() ? *o.message : *o.message + "\n" + stays);
    } else if (!stays.empty()) {
        dialogs::error(stays);
    }
    return o.code != exit_success ? o.code : command_code;
}

}  // namespace velmora::self
